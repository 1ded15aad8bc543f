// Expands a typical status-line template 10,000 times and prints the time taken.
//
// The source answers a session with five windows and loops over them, as the status line
// of an attached client does on every redraw.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "zenk/core/formats/context.hpp"
#include "zenk/core/formats/expand.hpp"

namespace {

using zenk::core::FormatContext;
using zenk::core::FormatExpandState;
using zenk::core::FormatLoopBody;
using zenk::core::FormatVariable;
using zenk::core::FormatVariables;

// The five pieces join into one string. The loop opened by #{W: spans the second and third of
// them, and the last brace of the third closes it. Its final conditional puts a space after a
// window only while loop_last_flag is not set.
constexpr const char* kStatusLine =
    "#[fg=black,bg=green][#{session_name}] "
    "#{W:#{?window_active,#[reverse],}#{window_index}:#{=/12/~:window_name}"
    "#{?window_active,*,#{?window_last_flag,-,}}#[default]#{?loop_last_flag,, }}"
    "#[align=right] \"#{=/21/...:pane_title}\" #{?client_prefix,^B ,}"
    "#{t/p:session_created} #{host_short} #{session_windows}w";

// A session of five windows with a W loop, each window answered by its own context.
class StatusSource final : public FormatVariables {
 public:
  // The session is filled in first because each window below starts as a copy of it, named values
  // included.
  StatusSource() {
    session_.session_name = "work";
    session_.session_windows = 5;
    session_.window_index = 2;
    session_.window_active = true;
    session_.add_named_value("pane_title", "build: cmake --build build/test -j4");
    session_.add_named_value("client_prefix", "0");
    session_.add_named_value("session_created", "1700000000");
    session_.add_named_value("host_short", "devbox");
    const char* names[] = {"shell", "editor", "build", "logs", "a-rather-long-window-name"};
    for (std::uint32_t i = 0; i < 5; ++i) {
      FormatContext window = session_;
      window.window_index = i;
      window.window_name = names[i];
      // Index 2 agrees with the session's window_index above, so "build" is the active window and
      // "editor", index 1, the last one.
      window.window_active = i == 2;
      window.window_last = i == 1;
      windows_.push_back(std::move(window));
    }
  }

  std::optional<std::string> format_value(FormatVariable variable) const override {
    return session_.format_value(variable);
  }
  std::optional<std::string> format_value_by_name(std::string_view name) const override {
    return session_.format_value_by_name(name);
  }
  std::optional<std::string> format_loop(char letter, const FormatLoopBody& body,
                                         bool count_only) const override {
    // No value is given for a loop over anything but windows.
    if (letter != 'W') return std::nullopt;
    // A count needs no expansion of the body: the answer here is "5".
    if (count_only) return std::to_string(windows_.size());
    std::string out;
    for (std::size_t i = 0; i < windows_.size(); ++i) {
      // The method is const and the flag depends on the position, so it goes into a copy, which is
      // part of the measured time. For five windows only i = 4 gets "1".
      FormatContext item = windows_[i];
      item.add_named_value("loop_last_flag", i + 1 == windows_.size() ? "1" : "0");
      out += body.expand(item);
    }
    return out;
  }

 private:
  FormatContext session_;
  std::vector<FormatContext> windows_;
};

}  // namespace

int main() {
  constexpr int kExpansions = 10000;
  constexpr int kRounds = 5;
  const StatusSource source;
  std::printf("template result: %s\n",
              zenk::core::formats::format_expand(kStatusLine, source).c_str());

  // Summed over all rounds, so the printed total covers 50,000 expansions, and printing it keeps
  // the results in use.
  std::size_t bytes = 0;
  double best_ms = 1e300;
  for (int round = 0; round < kRounds; ++round) {
    auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < kExpansions; ++i) {
      // A new state for each expansion, so none starts with what an earlier one left.
      FormatExpandState state;
      bytes += zenk::core::formats::format_expand1(state, kStatusLine, source).size();
    }
    std::chrono::duration<double, std::milli> elapsed = std::chrono::steady_clock::now() - start;
    best_ms = std::min(best_ms, elapsed.count());
    std::printf("round %d: %d expansions in %.2f ms\n", round + 1, kExpansions, elapsed.count());
  }
  // Milliseconds for 10,000 expansions become microseconds for one: 25 ms would print as 2.50 us.
  std::printf("best: %d expansions in %.2f ms (%.2f us per expansion; %zu bytes produced)\n",
              kExpansions, best_ms, best_ms * 1000.0 / kExpansions, bytes);
  return 0;
}
