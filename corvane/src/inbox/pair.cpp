// `corvane chat pair`.
#include <chrono>
#include <system_error>

#include <nlohmann/json.hpp>

#include "corvane/api/client.hpp"
#include "corvane/base64.hpp"
#include "corvane/crypto.hpp"
#include "corvane/inbox/approval_pin.hpp"
#include "corvane/inbox/config.hpp"
#include "corvane/inbox/digests.hpp"
#include "corvane/inbox/handlers.hpp"
#include "corvane/inbox/local_names.hpp"
#include "corvane/inbox/pairing.hpp"
#include "corvane/output/console.hpp"
#include "inbox/text_helpers.hpp"
#include "zenk/text/utf8.hpp"

namespace corvane::inbox {

namespace {

// Handed to the API client when it is created, so it covers both the register call and the
// complete call that pair() makes.
constexpr auto kPairingTimeout = std::chrono::seconds(20);
// Ten minutes. The PIN is drawn before the device is registered, so the time spent on the network
// calls counts against it.
constexpr auto kPairingPinLifetime = std::chrono::seconds(600);

// Drops every trailing slash, not just one: "host//" becomes "host", and a text of slashes alone
// becomes empty. Slashes inside the text stay.
std::string trailing_slashes_removed(std::string_view text) {
    while (text.ends_with('/')) text.remove_suffix(1);
    return std::string(text);
}

// Encodes 32 random bytes as text: 43 characters without padding, 44 with it. The raw bytes are
// wiped once encoded; the returned text is still secret and belongs to the caller.
Result<std::string> random_text(base64::Alphabet alphabet, base64::Padding padding) {
    auto bytes = crypto::random_bytes(32);
    if (!bytes) return std::unexpected(std::move(bytes.error()));
    std::string text = base64::encode(*bytes, alphabet, padding);
    crypto::wipe(*bytes);
    return text;
}

// What one pairing makes, in the order it is drawn.
struct PairingSecrets {
    std::string device_id;
    std::string poll_token;
    std::string enqueue_token;
    std::string key_b64;
    FreshApprovalPin pin;
};

// Draws everything locally before any network call, so a failure here leaves nothing registered
// and nothing stored. The device id has to come first, because the approval PIN is made for that
// id together with the workspace id.
Result<PairingSecrets> draw_secrets(std::string_view workspace_id) {
    PairingSecrets secrets;
    auto uuid = crypto::random_uuid_hex();
    if (!uuid) return std::unexpected(std::move(uuid.error()));
    secrets.device_id = "dev_" + *uuid;
    // Each row pairs a destination field with its encoding. The tuples are copies, but the pointer
    // in them still reaches the field in secrets. The two tokens use the URL-safe alphabet without
    // padding, while the key uses standard base64 with padding.
    for (auto [out, alphabet, padding] :
         {std::tuple{&secrets.poll_token, base64::Alphabet::UrlSafe, base64::Padding::Without},
          std::tuple{&secrets.enqueue_token, base64::Alphabet::UrlSafe, base64::Padding::Without},
          std::tuple{&secrets.key_b64, base64::Alphabet::Standard, base64::Padding::With}}) {
        auto text = random_text(alphabet, padding);
        if (!text) return std::unexpected(std::move(text.error()));
        *out = std::move(*text);
    }
    auto pin = approval_pin_for(secrets.device_id, workspace_id, kPairingPinLifetime);
    if (!pin) return std::unexpected(std::move(pin.error()));
    secrets.pin = std::move(*pin);
    return secrets;
}

// Both the status and the message must match, since a 403 may have other causes. A failure that
// carries no API answer gives a null pointer and is not taken for a spent ticket.
bool is_spent_ticket(const api::ApiClientError& error) {
    const api::ApiError* answer = error.api_error();
    return answer != nullptr && answer->status == 403 && answer->message == "invalid_pairing_ticket";
}

// The browser key the registration reply delivers; nothing when the reply
// has none or does not have the expected shape.
std::optional<P256PublicJwk> delivered_browser_key(const nlohmann::json& reply) {
    if (!reply.is_object()) return std::nullopt;
    auto delivery = reply.find("pairing_delivery");
    if (delivery == reply.end() || !delivery->is_object()) return std::nullopt;
    auto key = delivery->find("browser_public_key_jwk");
    if (key == delivery->end()) return std::nullopt;
    // A malformed key counts as no key rather than as an error, so pairing goes on and the printed
    // URL remains the way to hand over the secrets.
    auto jwk = P256PublicJwk::from_json(*key);
    if (!jwk) return std::nullopt;
    return std::move(*jwk);
}

}  // namespace

// Registers the device, stores the local half of the pairing, then hands the other half to a
// browser: sealed through the API when the reply delivers a browser key, and in the printed URL
// either way. The order matters, because each step relies on the one before having succeeded.
Task<Result<void>> pair(PairArgs args) {
    std::filesystem::path workspace = args.workspace;
    {
        // Uses the overload that reports through an error code instead of throwing. A path that
        // cannot be resolved is kept as given.
        std::error_code error;
        auto canonical = std::filesystem::canonical(workspace, error);
        if (!error) workspace = std::move(canonical);
    }
    std::string label = args.label ? *args.label : default_workspace_label(workspace);
    // An id given by the caller is used verbatim; only one derived from the label is sanitized and
    // prefixed with "ws_".
    std::string workspace_id = args.workspace_id ? *args.workspace_id : "ws_" + sanitize_id(label);

    auto secrets = draw_secrets(workspace_id);
    if (!secrets) co_return std::unexpected(std::move(secrets.error()));

    nlohmann::json ticket = args.pairing_ticket ? nlohmann::json(*args.pairing_ticket) : nlohmann::json(nullptr);
    // The server gets SHA-256 digests of the two tokens, not the tokens themselves, and the
    // encryption key is left out altogether. The path hint is sent empty, so the local directory
    // is not disclosed. Without a ticket the field is still present, as JSON null.
    nlohmann::json register_body{
        {"device_id", secrets->device_id},
        {"poll_token_sha256", sha256_hex(secrets->poll_token)},
        {"enqueue_token_sha256", sha256_hex(secrets->enqueue_token)},
        {"pairing_ticket", ticket},
        {"label", label},
        {"workspace_id", workspace_id},
        {"workspace_label", label},
        {"workspace_path_hint", ""},
    };

    // Resolved before anything is registered: a store that cannot be found
    // would leave a device registered but never configured.
    auto path = config_path();
    if (!path) co_return std::unexpected(std::move(path.error()));
    auto client = api::ApiClient::create(args.api_base, std::nullopt, std::nullopt, kPairingTimeout);
    if (!client) co_return std::unexpected(client.error().to_error());
    auto reply = co_await client->request_json(api::HttpMethod::Post, "/inbox/devices/register", register_body);

    if (!reply) {
        // Running the command again with a used ticket succeeds if the stored config has the same
        // workspace id and directory. The secrets drawn for this run are then dropped and the
        // config stays untouched. Any other case reports the server's error.
        if (is_spent_ticket(reply.error())) {
            auto existing = read_config();
            if (existing && config_matches_workspace(*existing, workspace, workspace_id)) {
                output::print("Corvane Chat is already paired for this workspace.\nConfig: " + shown(*path) +
                              "\n\nThe pairing ticket was already used or expired, so this command reused the "
                              "local Corvane Chat pairing.\n");
                co_return Result<void>{};
            }
        }
        co_return std::unexpected(reply.error().to_error());
    }

    // Holds what this machine needs later: the poll token and the shared key. The enqueue token
    // and the PIN are not put here; the former goes to the browser in the payload below.
    InboxConfig config{
        .workspace_id = workspace_id,
        .workspace_label = label,
        .workspace_path = shown(workspace),
        .schema_version = pairing_schema_version(),
        .api_base = trailing_slashes_removed(args.api_base),
        .device_id = secrets->device_id,
        .poll_token = secrets->poll_token,
        .key_b64 = secrets->key_b64,
    };
    // Stored before the payload is delivered or printed, so a browser never receives a key that
    // this machine failed to save.
    if (auto written = write_config(config); !written) co_return std::unexpected(std::move(written.error()));

    // The same text is sealed for the browser and embedded in the URL. It omits the poll token,
    // and carries the PIN's salt, verifier and expiry but not the PIN itself.
    std::string payload = PairingPayload{
        .device_id = secrets->device_id,
        .enqueue_token = secrets->enqueue_token,
        .key_b64 = secrets->key_b64,
        .workspace_id = workspace_id,
        .workspace_label = label,
        .approval_pin_salt = secrets->pin.salt,
        .approval_pin_sha256 = secrets->pin.verifier,
        .approval_pin_expires_at = secrets->pin.expires_at,
    }.to_json_text();

    // The device is registered and the config written by now, so an error in this block ends the
    // command without undoing either.
    if (auto browser_key = delivered_browser_key(*reply)) {
        auto sealed = encrypt_pairing_for_browser(payload, *browser_key);
        if (!sealed) co_return std::unexpected(std::move(sealed.error()));
        nlohmann::json complete_body{
            {"device_id", secrets->device_id},
            {"pairing_ciphertext", sealed->ciphertext},
            {"pairing_ephemeral_public_key_jwk", sealed->ephemeral_public_key.to_json()},
            {"pairing_iv", sealed->iv},
            {"pairing_ticket", ticket},
        };
        auto completed =
            co_await client->request_json(api::HttpMethod::Post, "/inbox/pairing-tickets/complete", complete_body);
        if (!completed) co_return std::unexpected(completed.error().to_error());
    }

    // The URL is printed even after a sealed delivery, so a browser other than the one that made
    // the ticket can be paired too.
    std::string text = "Paired local Corvane Chat.\nConfig: " + shown(*path) +
                       "\n\nOpen this URL on the phone/browser that will queue jobs:\n" +
                       pairing_url(args.chat_origin, payload) + "\n";
    if (args.pairing_ticket) text += "\nOr press Refresh connection on the page that created the pairing ticket.\n";
    // The PIN has to be typed in by hand because it travels in neither the URL nor the sealed
    // payload.
    text += "\nBrowser approval PIN: " + secrets->pin.pin +
            "\nEnter this PIN in Corvane Chat: Setup -> Step 2 Arm browser -> PIN. It expires at " +
            secrets->pin.expires_at +
            ".\n\nThe URL fragment contains the enqueue token, encryption key, and PIN verifier. The poll token "
            "stays only on this machine.\n";
    output::print(text);
    co_return Result<void>{};
}

}  // namespace corvane::inbox
