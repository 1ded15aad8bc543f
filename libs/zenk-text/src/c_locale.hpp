// The C locale as a locale object, for the *_l functions: the process runs
// with a UTF-8 character locale, but numbers, error texts and dates must not
// follow it. Created once; never null (falls back to the global C locale
// object, LC_GLOBAL_LOCALE, only if creating it fails).
#pragma once

#include <locale.h>

namespace zenk::text::detail {

inline locale_t c_locale() {
    static const locale_t locale = [] {
        locale_t made = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
        return made ? made : LC_GLOBAL_LOCALE;
    }();
    return locale;
}

}  // namespace zenk::text::detail
