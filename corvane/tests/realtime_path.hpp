// The realtime WebSocket path of the paired test device "dev_1", where the
// fake service accepts the connections of the tests that stream or wait.
#pragma once

#include <string_view>

namespace corvane_test {

constexpr std::string_view kRealtimePath = "/api/v1/inbox/devices/dev_1/realtime";

}  // namespace corvane_test
