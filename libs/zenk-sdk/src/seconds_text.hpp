// A duration in seconds as the library's texts print it: a 32-bit float in
// its shortest form (5 s → "5", a quarter second → "0.25").
#pragma once

#include <chrono>
#include <string>

#include "zenk/text/float_format.hpp"

namespace zenk::sdk::detail {

inline std::string seconds_text(std::chrono::nanoseconds duration) {
    auto whole = std::chrono::duration_cast<std::chrono::seconds>(duration);
    auto fraction = (duration - whole).count();
    return text::format_float(static_cast<float>(whole.count()) + static_cast<float>(fraction) / 1e9f);
}

}  // namespace zenk::sdk::detail
