/*
 * Builds the errors of the start-up sequence and turns them into one line of text. The factories
 * store their arguments in a few shared fields, and message() picks the wording by kind and reads
 * the same fields back. What a_, b_ and detail_ mean therefore depends on the kind, so a factory
 * and its case in message() have to change together.
 */
#include <cstdio>
#include <string>

#include "zenk/client/startup.hpp"

namespace zenk::client::startup {

namespace {
// Truncates rather than rounds: 1,999,999 ns gives "1".
std::string millis(std::chrono::nanoseconds elapsed) {
    return std::to_string(std::chrono::duration_cast<std::chrono::milliseconds>(elapsed).count());
}
}  // namespace

StartupError StartupError::rejected(std::string path, std::string reason) {
    StartupError e(Kind::Rejected, std::move(path));
    e.detail_ = std::move(reason);
    return e;
}
StartupError StartupError::symlink_refused(std::string path) { return StartupError(Kind::SymlinkRefused, std::move(path)); }
// The operation must be a verb phrase, because message() puts it after "failed to": "remove stale
// socket" reads "failed to remove stale socket '/path': ...".
StartupError StartupError::failed(std::string operation, std::string path, ipc::IoError error) {
    StartupError e(Kind::Failed, std::move(path));
    e.detail_ = std::move(operation);
    e.io_ = std::move(error);
    return e;
}
StartupError StartupError::lock_failed(std::string path, ipc::IoError error) {
    StartupError e(Kind::LockFailed, std::move(path));
    e.io_ = std::move(error);
    return e;
}
StartupError StartupError::wrong_owner(std::string path, std::uint32_t owner, std::uint32_t expected) {
    StartupError e(Kind::WrongOwner, std::move(path));
    e.a_ = owner;
    e.b_ = expected;
    return e;
}
StartupError StartupError::insecure_permissions(std::string path, std::uint32_t mode) {
    StartupError e(Kind::InsecurePermissions, std::move(path));
    // Callers may pass a whole st_mode; the mask drops the file type bits, so 0100644 becomes
    // 0644.
    e.a_ = mode & 07777;
    return e;
}
StartupError StartupError::launcher_failed(ipc::IoError error) {
    // The path stays empty, as the text for this kind does not use it.
    StartupError e(Kind::LauncherFailed, {});
    e.io_ = std::move(error);
    return e;
}
StartupError StartupError::timeout(std::chrono::nanoseconds elapsed, std::string path) {
    StartupError e(Kind::Timeout, std::move(path));
    e.elapsed_ = elapsed;
    return e;
}
StartupError StartupError::peer_uid_mismatch(std::string path, std::uint32_t peer, std::uint32_t expected) {
    StartupError e(Kind::PeerUidMismatch, std::move(path));
    e.a_ = peer;
    e.b_ = expected;
    return e;
}

std::string StartupError::message() const {
    auto quoted = "'" + path_ + "'";
    switch (kind_) {
        case Kind::Rejected: return "zenk startup rejected " + quoted + ": " + detail_;
        case Kind::SymlinkRefused: return "zenk startup refused to follow symlink at " + quoted;
        // Dereferencing io_ relies on the factory having set it, as failed(), lock_failed() and
        // launcher_failed() do.
        case Kind::Failed: return "zenk startup failed to " + detail_ + " " + quoted + ": " + io_->message();
        case Kind::LockFailed: return "zenk startup lock " + quoted + " failed: " + io_->message();
        case Kind::WrongOwner:
            return "zenk startup refused " + quoted + ": owned by uid " + std::to_string(a_) + " but expected uid " +
                   std::to_string(b_);
        case Kind::InsecurePermissions: {
            char octal[16];
            // Pads to four digits, so mode 0640 prints as 0o0640; the mask in
            // insecure_permissions() keeps the value to four octal digits.
            std::snprintf(octal, sizeof octal, "%04o", a_);
            return "zenk startup refused " + quoted + ": permissions 0o" + octal + " grant access beyond the owner";
        }
        case Kind::LauncherFailed: return "zenk startup launcher failed: " + io_->message();
        case Kind::Timeout:
            return "zenk startup timed out after " + millis(elapsed_) + "ms waiting for " + quoted + " to answer";
        case Kind::PeerUidMismatch:
            return "zenk daemon at " + quoted + " reported peer uid " + std::to_string(a_) + " but expected " +
                   std::to_string(b_);
    }
    return {};
}

}  // namespace zenk::client::startup
