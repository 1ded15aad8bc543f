/*
 * Expands a template in up to two passes: time tokens first, if asked, then formats on that
 * result.
 */
#include "zenk/render/renderer/format_expander.hpp"

#include "zenk/core/formats/expand.hpp"
#include "zenk/core/formats/time.hpp"

namespace zenk::render {

std::string PlainFormatExpander::expand(std::string_view template_text, const FormatTarget& target,
                                        bool expand_time) const {
    std::string timed;
    if (expand_time) {
        timed = now_ ? core::formats::expand_time_tokens(template_text, *now_)
                     : core::formats::expand_time_tokens(template_text);
        // The view now points into timed, which is declared outside the branch so that it outlives
        // it.
        template_text = timed;
    }
    core::FormatExpandState state;
    return core::formats::format_expand1(state, template_text, target.base);
}

}  // namespace zenk::render
