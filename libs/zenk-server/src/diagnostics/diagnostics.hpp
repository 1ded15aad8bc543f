// Diagnostics of the server: debug and warning events raised at fixed points
// ("shutdown requested", "client accept failed; keeping server accept loop
// alive: {}"). They go to the installed sink; with none installed (the
// default, also in the daemon) they are dropped.
//
// Thread-safety: the sink may be installed and events emitted from any thread.
#pragma once

#include <string_view>

namespace zenk::server {

enum class DiagnosticLevel { Debug, Warning };

using DiagnosticSink = void (*)(DiagnosticLevel level, std::string_view message);

// Installs `sink` (nullptr: drop everything) and returns the previous one.
DiagnosticSink set_diagnostic_sink(DiagnosticSink sink);

void emit_diagnostic(DiagnosticLevel level, std::string_view message);
inline void diag_debug(std::string_view message) { emit_diagnostic(DiagnosticLevel::Debug, message); }
inline void diag_warn(std::string_view message) { emit_diagnostic(DiagnosticLevel::Warning, message); }

}  // namespace zenk::server
