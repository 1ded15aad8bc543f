// What one user's connections may take of the server: a share of its file
// descriptors (a connection past it is refused at once) and a share of its
// memory for input not yet made into requests (a connection that would take
// its user past that share is closed). So one user can neither lock the
// others out by opening connections nor fill the server's memory with frames
// it begins and never finishes.
//
// Thread-safety: on the server's runtime thread only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <unordered_map>

namespace zenk::server {

class UserShares {
public:
    // The descriptor share from the open-files limit (a quarter of it, 16
    // to 4096 connections), and 16 MiB of held input.
    UserShares();
    UserShares(std::size_t connections, std::size_t held_bytes);

    // Held by one connection for as long as it is served.
    class Slot {
    public:
        ~Slot();
        Slot(const Slot&) = delete;
        Slot& operator=(const Slot&) = delete;

        // This connection now holds `bytes` of input: false, and nothing
        // counted, when its user's connections would then hold more than
        // the share.
        bool hold(std::size_t bytes);

    private:
        friend class UserShares;
        struct Counts;
        Slot(std::shared_ptr<Counts> counts, std::uint32_t uid) : counts_(std::move(counts)), uid_(uid) {}
        std::shared_ptr<Counts> counts_;
        std::uint32_t uid_ = 0;
        std::size_t held_ = 0;
    };

    // A slot for one more connection of `uid`, or none when it holds its
    // share of connections already.
    std::shared_ptr<Slot> take(std::uint32_t uid);

private:
    std::shared_ptr<Slot::Counts> counts_;
};

}  // namespace zenk::server
