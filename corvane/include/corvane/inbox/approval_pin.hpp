// Browser approval PINs and runner invites.
//
// An approval PIN is six digits shown only on this computer's console. The
// browser gets a salted SHA-256 verifier of it and an expiry, never the PIN:
// pairing ships the first one, and the daemon publishes a fresh one on the
// realtime channel when the user asks for it. The verifier's label is shared
// with the browser and must not change.
//
// Invites let another local runner join the workspace: the invite screen
// prints the `corvane chat join` line built here; the journal keeps only
// hashes of the invite PIN and refresh key (digests.hpp).
//
// Pure functions apart from the clock and the random source; safe from any
// thread.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

#include "corvane/error.hpp"
#include "corvane/inbox/args.hpp"
#include "corvane/task.hpp"

namespace corvane::inbox {

struct InboxConfig;

// The label in front of every approval verifier (15 characters).
inline constexpr std::string_view kApprovalPinLabel = "corvane-apin-v1";

struct FreshApprovalPin {
    std::string pin;         // six digits
    std::string salt;        // 16 random bytes, URL-safe base64 without padding
    std::string verifier;    // approval_pin_hash(salt, pin, device id, workspace id)
    std::string expires_at;  // RFC 3339 UTC
};

// The PIN a 32-bit draw gives: its value modulo 1,000,000 as six digits, or
// nothing when the draw is 4,294,000,000 or more (drawn again, so every PIN
// is equally likely).
std::optional<std::string> approval_pin_from_draw(std::uint32_t draw);

// A PIN from the secure random source; "secure random generation failed: {}".
Result<std::string> random_approval_pin();

// SHA-256 hex of "{label}:{salt}:{pin}:{device id}:{workspace id}"; nothing
// is trimmed.
std::string approval_pin_hash(std::string_view salt, std::string_view pin, std::string_view device_id,
                              std::string_view workspace_id);

// A new PIN, then its salt, valid for `lifetime` from now (the daemon's
// PINs for 15 minutes, pairing's for 10).
Result<FreshApprovalPin> approval_pin_for(std::string_view device_id, std::string_view workspace_id,
                                          std::chrono::seconds lifetime);
Result<FreshApprovalPin> fresh_approval_pin(const InboxConfig& config);

// The publication payload (sorted keys): approval_pin_expires_at,
// approval_pin_salt, approval_pin_sha256, schema_version.
nlohmann::json approval_pin_payload(const FreshApprovalPin& pin);

// The realtime message, compact: {"encrypted_control":{...},"type":"approval.pin"}.
// Errors: those of sealing a control payload.
Result<std::string> approval_pin_message(const InboxConfig& config, const FreshApprovalPin& pin);

// What the console shows after a publication; every line starts with a
// carriage return, since the console may be in raw mode.
std::string approval_pin_notice(const FreshApprovalPin& pin);

// The open realtime connection, as far as a publication needs it.
class TextFrameSender {
public:
    virtual ~TextFrameSender() = default;
    // Sends one text frame and flushes; an error carries the WebSocket's.
    virtual Task<Result<void>> send_text(std::string text) = 0;
};

// Publishes a fresh PIN: seals it, sends the message, then prints the
// notice. A failed send is "realtime WebSocket approval PIN send failed:
// {}" and prints nothing.
Task<Result<void>> publish_approval_pin(TextFrameSender& socket, const InboxConfig& config);

// "corvane chat join --invite {pin} --refresh-key {key} --runner {kind}",
// then --name, --persistent with --terminal-backend, --model and
// --write-authority as the invite's options ask; values quoted with
// shell_arg.
std::string runner_join_command(std::string_view invite_pin, std::string_view refresh_key, const InviteArgs& options);

}  // namespace corvane::inbox
