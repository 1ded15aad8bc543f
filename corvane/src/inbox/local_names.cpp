/*
 * Expands a leading tilde in a path and reduces free text to a short lowercase id.
 */
#include "corvane/inbox/local_names.hpp"

#include "corvane/auth/store.hpp"
#include "zenk/text/utf8.hpp"

namespace corvane::inbox {

Result<std::filesystem::path> expanduser_if_needed(const std::filesystem::path& path) {
    std::string text = zenk::text::decode_utf8_lossy(path.native());
    // Other paths, "~bob/x" included, come back unchanged and need no home directory.
    if (text != "~" && !text.starts_with("~/")) return path;
    auto home = store::home_dir();
    if (!home) return fail("unable to resolve home directory");
    if (text == "~") return *home;
    // Drops the slash too, since joining an absolute path would replace the home directory.
    return *home / text.substr(2);
}

std::string sanitize_id(std::string_view text) {
    std::string out;
    for (char c : text) {
        if (c >= 'A' && c <= 'Z') {
            out += static_cast<char>(c - 'A' + 'a');
        } else if ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) {
            out += c;
        } else if (c == '-' || c == '_') {
            out += '_';
        }
    }
    // "My-Box 7" gives "my_box7", while "a!b" leaves two characters and gives "local". The output
    // is all ASCII, so the cut at 60 cannot split a character.
    if (out.size() < 3) return "local";
    if (out.size() > 60) out.resize(60);
    return out;
}

}  // namespace corvane::inbox
