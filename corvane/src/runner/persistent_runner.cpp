/*
 * Starts a long-lived CLI session on one of two terminal backends, Zenk or a pty, and offers one
 * object for both. A start spawns the backend, checks that it stays alive for a window and only
 * then announces it; if fallback is allowed, a Zenk failure at either step leads to a pty start.
 * The backend sits in the variant runner_, and steps that only Zenk needs do nothing for a pty.
 * After an exit, restart_persistent_runner_after_exit replaces the runner in the caller's slot.
 */
#include "corvane/runner/persistent_runner.hpp"

#include "corvane/output/console.hpp"

namespace corvane::inbox {

namespace {

// The leading carriage return starts the notice at the left edge even when the cursor stands in
// the middle of a line.
constexpr std::string_view kInstabilityRecovered =
    "\rRunner    : persistent terminal backend recovered after startup instability; continuing locally\n";
constexpr std::string_view kHealthCheckRecovered =
    "\rRunner    : persistent terminal backend recovered after startup health check failed; continuing locally\n";

}  // namespace

// The startup data is taken by value, so it lives in the coroutine frame and stays valid across
// each co_await. Auto is rejected because the choice of backend must be made before this call.
Task<Result<std::unique_ptr<PersistentRunner>>> PersistentRunner::spawn_with_startup_check(PersistentStartup s) {
    if (s.resolved == TerminalBackend::Auto) co_return fail("persistent terminal backend must be resolved before spawn");
    const bool fallback = s.fallback_allowed();
    std::unique_ptr<PersistentRunner> runner;
    if (s.resolved == TerminalBackend::Zenk) {
        auto started = co_await ZenkPersistentRunner::spawn(s.command, s.working_directory, s.workspace_id, s.kind,
                                                            s.runner_handle);
        if (!started) {
            // No runner exists yet at this point, so there is nothing to clean up, unlike after a
            // failed health check. With fallback the Zenk error is dropped and only the notice
            // shows that it happened.
            if (!fallback) co_return std::unexpected(std::move(started.error()));
            output::print(std::string(kInstabilityRecovered));
            co_return spawn_pty_with_startup_check(s.command, s.working_directory, s.kind, s.window);
        }
        runner = std::make_unique<PersistentRunner>(std::move(*started));
    } else {
        auto started = PtyPersistentRunner::spawn(s.command, s.working_directory, s.kind);
        if (!started) co_return std::unexpected(std::move(started.error()));
        runner = std::make_unique<PersistentRunner>(std::move(*started));
    }
    // Stored before the check, so a Zenk runner that is handed out already carries the command,
    // directory and window for a later pty start.
    if (fallback) runner->set_runtime_fallback(PtyRuntimeFallback{s.command, s.working_directory, s.window, s.kind});
    auto alive = co_await runner->ensure_alive_after_startup(s.window);
    if (alive) {
        runner->announce_ready();
        co_return runner;
    }
    if (!fallback) co_return std::unexpected(std::move(alive.error()));
    // Cleanup and the reset below both come before the second spawn, so the failed runner is gone
    // when its replacement starts.
    co_await runner->cleanup_failed_startup();
    output::print(std::string(kHealthCheckRecovered));
    runner.reset();
    co_return spawn_pty_with_startup_check(s.command, s.working_directory, s.kind, s.window);
}

// This is a plain function, not a coroutine, so the caller does not get control back until the
// startup check is over. If the check fails, the spawned runner is destroyed on return and its
// error is passed on.
Result<std::unique_ptr<PersistentRunner>> PersistentRunner::spawn_pty_with_startup_check(
    std::vector<std::string> command, std::string working_directory, std::optional<RunnerKind> kind,
    std::chrono::milliseconds window) {
    auto started = PtyPersistentRunner::spawn(std::move(command), std::move(working_directory), kind);
    if (!started) return std::unexpected(std::move(started.error()));
    if (auto alive = (*started)->ensure_alive_after_startup(window); !alive) {
        return std::unexpected(std::move(alive.error()));
    }
    auto runner = std::make_unique<PersistentRunner>(std::move(*started));
    runner->announce_ready();
    return runner;
}

// Returns null when the other backend is held. Methods that get null from zenk() use pty() without
// a test, so they rely on runner_ holding a non-null pty runner in that case.
PtyPersistentRunner* PersistentRunner::pty() {
    auto* held = std::get_if<std::unique_ptr<PtyPersistentRunner>>(&runner_);
    return held ? held->get() : nullptr;
}

ZenkPersistentRunner* PersistentRunner::zenk() {
    auto* held = std::get_if<std::unique_ptr<ZenkPersistentRunner>>(&runner_);
    return held ? held->get() : nullptr;
}

const std::string& PersistentRunner::display_label() const {
    // The return type is spelled out because a lambda would otherwise return a copy, and the
    // reference handed to the caller would dangle.
    return std::visit([](const auto& r) -> const std::string& { return r->display_label(); }, runner_);
}

const std::optional<std::string>& PersistentRunner::model_label() const {
    return std::visit([](const auto& r) -> const std::optional<std::string>& { return r->model_label(); }, runner_);
}

const std::optional<std::string>& PersistentRunner::directory_label() const {
    return std::visit([](const auto& r) -> const std::optional<std::string>& { return r->directory_label(); },
                      runner_);
}

Task<Result<void>> PersistentRunner::ensure_alive_after_startup(std::chrono::milliseconds window) {
    if (auto* runner = zenk()) co_return co_await runner->ensure_alive_after_startup(window);
    co_return pty()->ensure_alive_after_startup(window);
}

// A pty runner ignores the fallback, since it is already what the fallback would start.
void PersistentRunner::set_runtime_fallback(PtyRuntimeFallback fallback) {
    if (auto* runner = zenk()) runner->set_runtime_fallback(std::move(fallback));
}

std::optional<PtyRuntimeFallback> PersistentRunner::take_runtime_fallback() {
    if (auto* runner = zenk()) return runner->take_runtime_fallback();
    return std::nullopt;
}

void PersistentRunner::announce_ready() const {
    output::print("Runner    : persistent " + display_label() + " session started\n");
}

Task<void> PersistentRunner::cleanup_failed_startup() {
    // A session this runner did not create is left alone here, whereas cleanup_for_restart kills
    // the Zenk session in either case.
    if (auto* runner = zenk(); runner != nullptr && runner->created_session()) co_await runner->kill_session();
}

Task<void> PersistentRunner::cleanup_for_restart() {
    if (auto* runner = zenk()) co_await runner->kill_session();
}

// The inner optional is empty while the child still runs and holds a string once it has exited.
// Zenk gives no detail, so its string is empty; callers must test for presence, not for text.
Task<Result<std::optional<std::string>>> PersistentRunner::exit_reason() {
    if (auto* runner = zenk()) {
        if (co_await runner->child_exited()) co_return std::optional<std::string>(std::string());
        co_return std::optional<std::string>();
    }
    co_return pty()->exit_reason();
}

// The slot is held by reference across suspensions, so it must outlive the task. On failure it
// stays empty and the error is returned.
Task<Result<void>> restart_persistent_runner_after_exit(std::string reason, std::unique_ptr<PersistentRunner>& slot,
                                                        PersistentStartup startup) {
    // The slot is null from here until the new runner is ready, so code that runs while this task
    // is suspended must expect that.
    std::unique_ptr<PersistentRunner> old = std::move(slot);
    if (old) {
        co_await old->cleanup_for_restart();
        old.reset();
    }
    // The reason is joined straight onto `exited`, so a non-empty one has to bring its own leading
    // blank or punctuation.
    output::print("\rRunner    : persistent session exited" + reason + "; restarting locally\n");
    // Replaces whatever window the caller passed, so each restart gets the same startup check.
    startup.window = kPersistentStartupWindow;
    auto started = co_await PersistentRunner::spawn_with_startup_check(std::move(startup));
    if (!started) co_return std::unexpected(std::move(started.error()));
    slot = std::move(*started);
    co_return Result<void>{};
}

}  // namespace corvane::inbox
