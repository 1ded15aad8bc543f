/*
 * Settles the character locale through a LocaleBackend, trying two fixed UTF-8 names before the
 * environment's, and supplies the backend that calls the C library. The codeset is read only on
 * the environment path, and the time settings follow only once a character locale has been
 * accepted.
 */
#include "process_locale.hpp"

#include <langinfo.h>

#include <clocale>
#include <ctime>

#include "zenk/text/utf8.hpp"

namespace zenk {

bool LibcLocaleBackend::set_locale(int category, const char* name) { return std::setlocale(category, name) != nullptr; }

std::optional<std::string> LibcLocaleBackend::codeset() {
    const char* name = ::nl_langinfo(CODESET);
    if (name == nullptr) {
        return std::nullopt;
    }
    return text::decode_utf8_lossy(name);
}

void LibcLocaleBackend::init_time_zone() { ::tzset(); }

std::expected<void, std::string> initialize_process_locale(LocaleBackend& backend) {
    if (!backend.set_locale(LC_CTYPE, "en_US.UTF-8") && !backend.set_locale(LC_CTYPE, "C.UTF-8")) {
        if (!backend.set_locale(LC_CTYPE, "")) {
            return std::unexpected("invalid LC_ALL, LC_CTYPE or LANG");
        }
        std::string codeset = backend.codeset().value_or("unknown");
        // Only this copy is lowered, so the error can name the codeset as the backend gave it,
        // "ISO-8859-1" rather than "iso-8859-1".
        std::string folded = codeset;
        for (char& c : folded) {
            if (c >= 'A' && c <= 'Z') {
                c = static_cast<char>(c - 'A' + 'a');
            }
        }
        if (folded != "utf-8" && folded != "utf8") {
            return std::unexpected("need UTF-8 locale (LC_CTYPE) but have " + codeset);
        }
    }
    (void)backend.set_locale(LC_TIME, "");
    backend.init_time_zone();
    return {};
}

}  // namespace zenk
