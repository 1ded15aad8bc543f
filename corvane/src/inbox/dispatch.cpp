/*
 * Routes an inbox command to the handler for the alternative it holds and returns that handler's
 * result unchanged. The context, graph and runner groups hold a second variant, which the small
 * helpers open with std::visit. Some handlers are awaited, while the others finish within the
 * plain call.
 */
#include "corvane/inbox/dispatch.hpp"

#include <type_traits>

#include "corvane/inbox/handlers.hpp"

namespace corvane::inbox {

namespace {

// Joins several lambdas into one callable; the using line brings their call operators into one
// overload set for std::visit to choose from.
template <class... Fs>
struct Overloaded : Fs... {
    using Fs::operator()...;
};
// clang 16 does not deduce an aggregate's template arguments by itself.
template <class... Fs>
Overloaded(Fs...) -> Overloaded<Fs...>;

Result<void> context(ContextCommand command) {
    // The lambdas take non-const references so that the arguments can be moved out of the by-value
    // command.
    return std::visit(Overloaded{[](ContextStatusArgs& a) { return context_status(std::move(a)); },
                                 [](ContextShowArgs& a) { return context_show(std::move(a)); }},
                      command.command);
}

Result<void> graph(GraphCommand command) {
    return std::visit(Overloaded{[](GraphRefreshArgs& a) { return graph_refresh(std::move(a)); },
                                 [](GraphStatusArgs& a) { return graph_status(std::move(a)); }},
                      command.command);
}

Result<void> runner(RunnerCommand command) {
    return std::visit(Overloaded{[](RunnerRenameArgs& a) { return runner_rename(std::move(a)); },
                                 [](RunnerRevokeArgs& a) { return runner_revoke(std::move(a)); }},
                      command.command);
}

}  // namespace

Task<Result<void>> run(InboxCommand command) {
    // Ten is the nine tests below plus the final std::get. Without this check an added alternative
    // would still compile and then throw std::bad_variant_access there.
    static_assert(std::variant_size_v<InboxSubcommand> == 10, "every subcommand needs its route below");
    InboxSubcommand& sub = command.command;
    if (auto* a = std::get_if<PairArgs>(&sub)) co_return co_await pair(std::move(*a));
    if (auto* a = std::get_if<DaemonArgs>(&sub)) co_return co_await daemon(std::move(*a));
    if (auto* a = std::get_if<MemoryCommand>(&sub)) co_return co_await memory(std::move(*a));
    if (auto* a = std::get_if<ContextCommand>(&sub)) co_return context(std::move(*a));
    if (auto* a = std::get_if<GraphCommand>(&sub)) co_return graph(std::move(*a));
    if (auto* a = std::get_if<RunnersArgs>(&sub)) co_return runners(std::move(*a));
    if (auto* a = std::get_if<RunnerCommand>(&sub)) co_return runner(std::move(*a));
    if (auto* a = std::get_if<InviteArgs>(&sub)) co_return invite(std::move(*a));
    if (auto* a = std::get_if<JoinArgs>(&sub)) co_return co_await join(std::move(*a));
    co_return co_await attach(std::move(std::get<AttachArgs>(sub)));
}

}  // namespace corvane::inbox
