/*
 * Makes six-digit approval PINs for a device and workspace, sends a salted hash of the PIN in an
 * encrypted message and shows the PIN itself on the console. publish_approval_pin drives that
 * path: draw and hash, seal, send, then print. The plain PIN travels in FreshApprovalPin and goes
 * into the notice but not into the payload. runner_join_command stands apart and builds the
 * command line for joining a runner.
 */
#include "corvane/inbox/approval_pin.hpp"

#include <cstdio>

#include <nlohmann/json.hpp>

#include "corvane/base64.hpp"
#include "corvane/crypto.hpp"
#include "corvane/inbox/config.hpp"
#include "corvane/inbox/digests.hpp"
#include "corvane/inbox/envelope.hpp"
#include "corvane/inbox/shell_arg.hpp"
#include "corvane/inbox/stream_envelopes.hpp"
#include "corvane/inbox/time_labels.hpp"
#include "corvane/output/console.hpp"
#include "zenk/text/whitespace.hpp"

namespace corvane::inbox {

namespace {

static_assert(kApprovalPinLabel.size() == 15);

// The largest multiple of 1,000,000 below 2^32.
constexpr std::uint32_t kUniformDrawLimit = 4'294'000'000u;
constexpr auto kFreshPinLifetime = std::chrono::minutes(15);

Result<std::string> rfc3339_after(std::chrono::seconds lifetime) {
    auto at = std::chrono::system_clock::now() + lifetime;
    auto since_epoch = std::chrono::duration_cast<std::chrono::nanoseconds>(at.time_since_epoch());
    // floor rounds down even before the epoch, so nanos stays within 0 to 999,999,999: -0.25 s
    // splits into -1 s and 750,000,000 ns.
    auto seconds = std::chrono::floor<std::chrono::seconds>(since_epoch);
    auto nanos = static_cast<std::uint32_t>((since_epoch - seconds).count());
    return format_rfc3339_utc(seconds.count(), nanos);
}

}  // namespace

// Draws at or above the limit are refused, since they would make the PINs 000000 to 967295
// slightly more likely than the rest. Below it each PIN has 4,294 draws; 5,000,042 gives 000042,
// leading zeros kept.
std::optional<std::string> approval_pin_from_draw(std::uint32_t draw) {
    if (draw >= kUniformDrawLimit) return std::nullopt;
    char digits[8];
    std::snprintf(digits, sizeof digits, "%06u", static_cast<unsigned>(draw % 1'000'000u));
    return std::string(digits);
}

// Draws again until a value falls below the limit. About 1 draw in 4,440 is refused, so one round
// is usually enough; a failure of the random source ends the loop.
Result<std::string> random_approval_pin() {
    for (;;) {
        auto bytes = crypto::random_bytes(4);
        if (!bytes) return bytes;
        std::uint32_t draw = 0;
        // The bytes are read high byte first: 00 0F 42 6A is 1,000,042. Without the unsigned cast
        // a byte of 80 hex or more could be negative and set the upper bits.
        for (char c : *bytes) draw = (draw << 8) | static_cast<unsigned char>(c);
        if (auto pin = approval_pin_from_draw(draw)) return std::move(*pin);
    }
}

// Joins label, salt, PIN, device and workspace with colons, in that order. Whoever checks a PIN
// must build the same text byte for byte; the ids tie the hash to one device and workspace.
std::string approval_pin_hash(std::string_view salt, std::string_view pin, std::string_view device_id,
                              std::string_view workspace_id) {
    std::string text(kApprovalPinLabel);
    text.append(":").append(salt).append(":").append(pin).append(":").append(device_id).append(":").append(
        workspace_id);
    return sha256_hex(text);
}

Result<FreshApprovalPin> approval_pin_for(std::string_view device_id, std::string_view workspace_id,
                                          std::chrono::seconds lifetime) {
    auto pin = random_approval_pin();
    if (!pin) return std::unexpected(std::move(pin.error()));
    auto salt_bytes = crypto::random_bytes(16);
    if (!salt_bytes) return std::unexpected(std::move(salt_bytes.error()));
    auto expires_at = rfc3339_after(lifetime);
    if (!expires_at) return std::unexpected(std::move(expires_at.error()));
    FreshApprovalPin fresh;
    fresh.pin = std::move(*pin);
    fresh.salt = base64::encode(*salt_bytes, base64::Alphabet::UrlSafe, base64::Padding::Without);
    // The hash takes the salt as encoded text, 22 characters for 16 bytes, and not the raw bytes,
    // so salt and PIN must be set first.
    fresh.verifier = approval_pin_hash(fresh.salt, fresh.pin, device_id, workspace_id);
    fresh.expires_at = std::move(*expires_at);
    return fresh;
}

Result<FreshApprovalPin> fresh_approval_pin(const InboxConfig& config) {
    return approval_pin_for(config.device_id, config.workspace_id, kFreshPinLifetime);
}

nlohmann::json approval_pin_payload(const FreshApprovalPin& pin) {
    return nlohmann::json{
        {"approval_pin_expires_at", pin.expires_at},
        {"approval_pin_salt", pin.salt},
        {"approval_pin_sha256", pin.verifier},
        {"schema_version", schema_label(schema::kApprovalPin)},
    };
}

Result<std::string> approval_pin_message(const InboxConfig& config, const FreshApprovalPin& pin) {
    auto sealed = encrypt_control_payload(config, approval_pin_payload(pin));
    if (!sealed) return std::unexpected(std::move(sealed.error()));
    return compact_json(nlohmann::json{{"encrypted_control", std::move(*sealed)}, {"type", "approval.pin"}});
}

std::string approval_pin_notice(const FreshApprovalPin& pin) {
    using output::styled;
    namespace style = output::style;
    // A carriage return goes with each line feed so that lines start in the first column even on a
    // terminal in raw mode.
    return "\r\n\r" + styled("Browser approval PIN", style::bold) + "\n\rPIN      : " + styled(pin.pin, style::bold) +
           "\n\rExpires  : " + pin.expires_at + "\n\rUse Setup -> Arm browser -> PIN in Corvane Chat.\n\r\n";
}

Task<Result<void>> publish_approval_pin(TextFrameSender& socket, const InboxConfig& config) {
    auto pin = fresh_approval_pin(config);
    if (!pin) co_return std::unexpected(std::move(pin.error()));
    auto message = approval_pin_message(config, *pin);
    if (!message) co_return std::unexpected(std::move(message.error()));
    // Sending comes before printing, so a PIN whose message failed to go out is not shown.
    auto sent = co_await socket.send_text(std::move(*message));
    if (!sent) co_return fail("realtime WebSocket approval PIN send failed: " + sent.error().chain_text());
    output::print(approval_pin_notice(*pin));
    co_return Result<void>{};
}

std::string runner_join_command(std::string_view invite_pin, std::string_view refresh_key, const InviteArgs& options) {
    // A key drawn with a leading '-' would read as an option of its own, so
    // such a key is joined to its flag.
    const std::string key_words = refresh_key.starts_with('-') ? " --refresh-key=" + shell_arg(refresh_key)
                                                               : " --refresh-key " + shell_arg(refresh_key);
    std::string line = "corvane chat join --invite " + shell_arg(invite_pin) + key_words + " --runner " +
                       std::string(word(options.runner));
    // A blank name or model adds no words, and neither do the Auto backend and Direct authority.
    // The backend is named just for a persistent runner.
    if (options.name && !zenk::text::trim(*options.name).empty()) line += " --name " + shell_arg(*options.name);
    if (options.persistent) {
        line += " --persistent";
        if (options.terminal_backend != TerminalBackend::Auto) {
            line += " --terminal-backend " + std::string(word(options.terminal_backend));
        }
    }
    if (options.model && !zenk::text::trim(*options.model).empty()) line += " --model " + shell_arg(*options.model);
    if (options.write_authority != WriteAuthority::Direct) {
        line += " --write-authority " + std::string(word(options.write_authority));
    }
    return line;
}

}  // namespace corvane::inbox
