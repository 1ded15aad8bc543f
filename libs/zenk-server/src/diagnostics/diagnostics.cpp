/*
 * Keeps the sink in an atomic pointer, read once per event, and calls it on the emitting thread.
 */
#include "diagnostics/diagnostics.hpp"

#include <atomic>

namespace zenk::server {

namespace {
std::atomic<DiagnosticSink> g_sink{nullptr};
}

DiagnosticSink set_diagnostic_sink(DiagnosticSink sink) { return g_sink.exchange(sink); }

void emit_diagnostic(DiagnosticLevel level, std::string_view message) {
    if (DiagnosticSink sink = g_sink.load()) {
        sink(level, message);
    }
}

}  // namespace zenk::server
