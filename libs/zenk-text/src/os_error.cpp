#include "zenk/text/os_error.hpp"

#include <cstring>
#include <locale.h>

namespace zenk::text {

std::string os_error_message(int errnum) {
    static locale_t c_locale = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
    std::string text = c_locale ? strerror_l(errnum, c_locale) : "Unknown error";
    return text + " (os error " + std::to_string(errnum) + ")";
}

std::string os_error_message(const std::error_code& code) {
    if (code.category() == std::system_category() || code.category() == std::generic_category()) {
        return os_error_message(code.value());
    }
    return code.message();
}

}  // namespace zenk::text
