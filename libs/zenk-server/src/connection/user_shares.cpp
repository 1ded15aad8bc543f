/*
 * Keeps one table of connections and held input bytes per uid, shared by the UserShares and its
 * slots. take() counts a connection and hands out a slot, hold() replaces that connection's byte
 * figure, and the slot's destructor gives both back. Because slots co-own the table, one may
 * outlive the UserShares that made it.
 */
#include "connection/user_shares.hpp"

#include <sys/resource.h>

#include <algorithm>

namespace zenk::server {

namespace {

constexpr std::size_t kHeldInputShare = 16 * 1048576;

// A soft limit of 1024 gives 256 connections; an unlimited or unreadable limit is treated as 1024
// too.
std::size_t connection_share_from_limit() {
    struct rlimit limit {};
    std::uint64_t open = 1024;
    if (::getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY) open = limit.rlim_cur;
    return static_cast<std::size_t>(std::clamp<std::uint64_t>(open / 4, 16, 4096));
}

}  // namespace

struct UserShares::Slot::Counts {
    struct User {
        std::size_t connections = 0;
        std::size_t held = 0;
    };
    std::size_t connection_share = 0;
    std::size_t held_share = 0;
    std::unordered_map<std::uint32_t, User> users;
};

UserShares::UserShares() : UserShares(connection_share_from_limit(), kHeldInputShare) {}

UserShares::UserShares(std::size_t connections, std::size_t held_bytes)
    : counts_(std::make_shared<Slot::Counts>()) {
    counts_->connection_share = connections;
    counts_->held_share = held_bytes;
}

std::shared_ptr<UserShares::Slot> UserShares::take(std::uint32_t uid) {
    Slot::Counts::User& user = counts_->users[uid];
    if (user.connections >= counts_->connection_share) {
        // The lookup above creates an entry for an unknown uid; with a share of 0 no slot would
        // ever erase it.
        if (user.connections == 0) counts_->users.erase(uid);
        return nullptr;
    }
    ++user.connections;
    return std::shared_ptr<Slot>(new Slot(counts_, uid));
}

bool UserShares::Slot::hold(std::size_t bytes) {
    Counts::User& user = counts_->users[uid_];
    const std::size_t others = user.held - held_;
    // `bytes` is this connection's new total, not an addition: if the user holds 10 and 4 are
    // ours, hold(7) leaves 13. A figure that does not grow is accepted even when the user is over
    // the share.
    if (bytes > held_ && others + bytes > counts_->held_share) return false;
    user.held = others + bytes;
    held_ = bytes;
    return true;
}

UserShares::Slot::~Slot() {
    auto found = counts_->users.find(uid_);
    if (found == counts_->users.end()) return;
    found->second.held -= held_;
    if (--found->second.connections == 0) counts_->users.erase(found);
}

}  // namespace zenk::server
