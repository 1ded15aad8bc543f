/*
 * Implements Command, a value that holds one kind of command and its payload behind an untyped
 * pointer. The kind picks a row in a table of destroy, clone and equal functions, so copying,
 * moving, comparing and destroying work without a switch over the kinds. That table and the ones
 * for ids, names and text sending are generated from the same command list, in list order, with
 * Unsupported last. The kind and payload must therefore change together, or the wrong type would
 * be deleted.
 */
#include "zenk/cli_args/command.hpp"

#include <array>
#include <ostream>

#include "zenk/cli_args/command_payload.hpp"
#include "zenk/proto/command_names.hpp"
#include "zenk/types/broken_invariant.hpp"

namespace zenk::cli_args {

namespace {

// The operations on a payload whose type is known only by its kind. The pointers passed in must
// point to that kind's type.
struct PayloadOps {
    void (*destroy)(void* payload) noexcept;
    void* (*clone)(const void* payload);
    bool (*equal)(const void* a, const void* b);
};

template <class P>
struct OpsFor {
    static void destroy(void* payload) noexcept { delete static_cast<P*>(payload); }
    static void* clone(const void* payload) { return new P(*static_cast<const P*>(payload)); }
    static bool equal(const void* a, const void* b) { return *static_cast<const P*>(a) == *static_cast<const P*>(b); }
    static constexpr PayloadOps ops{&destroy, &clone, &equal};
};

// Payload types without data use a null pointer: cloning gives null and two are equal by
// definition. Since destroy frees nothing, a command of such a kind must not hold an allocated
// payload.
template <class P>
requires std::is_empty_v<P>
struct OpsFor<P> {
    static void destroy(void*) noexcept {}
    static void* clone(const void*) { return nullptr; }
    static bool equal(const void*, const void*) { return true; }
    static constexpr PayloadOps ops{&destroy, &clone, &equal};
};

// Indexed by the kind's number, so the order of the list must match the order of CommandKind.
constexpr std::array<const PayloadOps*, kCommandKindCount> kOps{
#define ZENK_CLI_COMMAND(Variant, Payload, parse, names) &OpsFor<Payload>::ops,
#include "zenk/cli_args/command_list.def"
    &OpsFor<UnsupportedCommandArgs>::ops,
};

// Each kind's command of the command table.
constexpr std::array<proto::CommandId, kCommandKindCount - 1> kCommandIds{
#define ZENK_CLI_COMMAND(Variant, Payload, parse, names) proto::CommandId::Variant,
#include "zenk/cli_args/command_list.def"
};

// Every command of the table is one kind, and no two kinds are one command.
constexpr bool every_command_once() {
    std::array<bool, proto::kCommandCount> seen{};
    for (const auto id : kCommandIds) {
        auto& was = seen[static_cast<std::size_t>(id)];
        if (was) return false;
        was = true;
    }
    // With no duplicates found, equal counts mean that no command is missing.
    return kCommandIds.size() == proto::kCommandCount;
}
static_assert(every_command_once(), "command_list.def must hold every command of the command table once");
// Puts Unsupported right after the listed kinds, which is why the id and text tables can be one
// entry shorter.
static_assert(static_cast<std::size_t>(CommandKind::Unsupported) + 1 == kCommandKindCount,
              "the command list must hold 90 commands");

// The kinds whose payload carries the command's text for the server.
constexpr std::array<bool, kCommandKindCount - 1> kSentAsText{
#define ZENK_CLI_COMMAND(Variant, Payload, parse, names) std::string_view(#parse) == "queued",
#include "zenk/cli_args/command_list.def"
};

constexpr std::array<std::string_view, kCommandKindCount> kVariantNames{
#define ZENK_CLI_COMMAND(Variant, Payload, parse, names) #Variant,
#include "zenk/cli_args/command_list.def"
    "Unsupported",
};

const PayloadOps& ops(CommandKind kind) { return *kOps[static_cast<std::size_t>(kind)]; }

}  // namespace

std::optional<proto::CommandId> command_id(CommandKind kind) {
    // Unsupported has no entry in kCommandIds, so it must be handled before the lookup.
    if (kind == CommandKind::Unsupported) return std::nullopt;
    return kCommandIds.at(static_cast<std::size_t>(kind));
}

// Searches for the list position, because a command's id number need not equal its place in the
// list. An id that is not found gives false.
bool sent_as_text(proto::CommandId command) {
    for (std::size_t i = 0; i < kCommandIds.size(); ++i) {
        if (kCommandIds[i] == command) return kSentAsText[i];
    }
    return false;
}

std::string_view command_name(CommandKind kind) {
    const auto id = command_id(kind);
    return id ? proto::command_name(*id) : std::string_view();
}

std::string_view variant_name(CommandKind kind) { return kVariantNames.at(static_cast<std::size_t>(kind)); }

std::ostream& operator<<(std::ostream& os, CommandKind kind) { return os << variant_name(kind); }

// The default value owns an allocated, empty Unsupported payload, unlike a moved-from command,
// whose payload is null.
Command::Command() : kind_(CommandKind::Unsupported), payload_(new UnsupportedCommandArgs{}) {}

Command::Command(const Command& other) : kind_(other.kind_), payload_(nullptr) {
    // The kind is already copied here, so it selects the right clone. A null payload stays null.
    if (other.payload_) payload_ = ops(kind_).clone(other.payload_);
}

Command& Command::operator=(const Command& other) {
    // Copies into a temporary and then moves it in, so if the copy throws, this command is
    // unchanged.
    if (this != &other) *this = Command(other);
    return *this;
}

Command& Command::operator=(Command&& other) noexcept {
    if (this != &other) {
        // The old payload must go while kind_ still names its type.
        if (payload_) ops(kind_).destroy(payload_);
        // Leaves the source as Unsupported with no payload, so its destructor frees nothing.
        kind_ = std::exchange(other.kind_, CommandKind::Unsupported);
        payload_ = std::exchange(other.payload_, nullptr);
    }
    return *this;
}

Command::~Command() {
    if (payload_) ops(kind_).destroy(payload_);
}

std::string_view Command::name() const {
    // An unsupported command reports the name it was given, or an empty one once it has been moved
    // from.
    if (kind_ == CommandKind::Unsupported) {
        const auto* args = get_if<CommandKind::Unsupported>();
        return args ? std::string_view(args->name) : std::string_view();
    }
    return command_name(kind_);
}

bool operator==(const Command& a, const Command& b) {
    if (a.kind_ != b.kind_) return false;
    // Covers two null payloads, as with data-free kinds. If just one is null the commands differ,
    // so a moved-from command is not equal to a default one.
    if (a.payload_ == b.payload_) return true;
    if (!a.payload_ || !b.payload_) return false;
    return ops(a.kind_).equal(a.payload_, b.payload_);
}

// Prints the kind alone, except that an unsupported command named foo with words a and b prints as
// Unsupported{foo a b}.
std::ostream& operator<<(std::ostream& os, const Command& command) {
    os << command.kind();
    if (command.kind() == CommandKind::Unsupported) {
        if (const auto* args = command.get_if<CommandKind::Unsupported>()) {
            os << "{" << args->name;
            for (const auto& w : args->words) os << " " << w;
            os << "}";
        }
    }
    return os;
}

namespace detail {
void throw_wrong_command_kind(CommandKind wanted, CommandKind held) {
    throw BrokenInvariant("command payload of " + std::string(variant_name(wanted)) + " read from a " +
                          std::string(variant_name(held)) + " command");
}
}  // namespace detail

}  // namespace zenk::cli_args
