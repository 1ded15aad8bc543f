// The locale every zenk process runs with: a UTF-8 character locale,
// whatever the environment asks for when the platform has one of its own,
// and the environment's time locale.
//
// Run once, first thing in main, before any other thread exists.
#pragma once

#include <expected>
#include <optional>
#include <string>

namespace zenk {

// How the locale is set; the process uses the C library's, tests a fake.
class LocaleBackend {
public:
    virtual ~LocaleBackend() = default;
    // Sets the category (LC_CTYPE, LC_TIME) to the named locale; false when
    // the platform refuses it.
    virtual bool set_locale(int category, const char* name) = 0;
    // The current character encoding's name, if the platform says.
    virtual std::optional<std::string> codeset() = 0;
    virtual void init_time_zone() = 0;
};

class LibcLocaleBackend final : public LocaleBackend {
public:
    bool set_locale(int category, const char* name) override;
    std::optional<std::string> codeset() override;
    void init_time_zone() override;
};

// "en_US.UTF-8", else "C.UTF-8", else the environment's locale when its
// codeset is UTF-8 (in any case); then LC_TIME from the environment and the
// time zone. Fails with "invalid LC_ALL, LC_CTYPE or LANG" or "need UTF-8
// locale (LC_CTYPE) but have {}".
std::expected<void, std::string> initialize_process_locale(LocaleBackend& backend);

}  // namespace zenk
