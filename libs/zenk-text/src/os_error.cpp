/*
 * Builds error text through strerror_l with an explicit locale, so setlocale elsewhere does not
 * change the wording.
 */
#include "zenk/text/os_error.hpp"

#include <cstring>

#include "c_locale.hpp"

namespace zenk::text {

std::string os_error_message(int errnum) {
    std::string text = strerror_l(errnum, detail::c_locale());
    return text + " (os error " + std::to_string(errnum) + ")";
}

std::string os_error_message(const std::error_code& code) {
    // An errno lookup suits only these two categories; others number their errors differently.
    if (code.category() == std::system_category() || code.category() == std::generic_category()) {
        return os_error_message(code.value());
    }
    return code.message();
}

}  // namespace zenk::text
