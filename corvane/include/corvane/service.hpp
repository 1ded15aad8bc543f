// The Corvane Chat service's own addresses and names.
#pragma once

#include <string_view>

namespace corvane {

// Prefix of every schema label ("corvane.chat/chat-result-v1").
inline constexpr std::string_view kServiceDomain = "corvane.chat";
// The API base used when none is configured: https, the API host, /api/v1.
inline constexpr std::string_view kDefaultApiBase = "https://api.corvane.chat/api/v1";
// The browser chat's origin, where pairing links point.
inline constexpr std::string_view kDefaultChatOrigin = "https://corvane.chat";

}  // namespace corvane
