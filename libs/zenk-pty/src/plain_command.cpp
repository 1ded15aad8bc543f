/*
 * Starts a child without a terminal by turning each stream's mode into a descriptor for
 * start_process. The child's and the caller's pipe ends sit in separate UniqueFd arrays, so an
 * early return closes whatever was opened so far.
 */
#include "zenk/pty/plain_command.hpp"

#include <fcntl.h>
#include <unistd.h>

#include "process_start.hpp"

namespace zenk::pty {

std::expected<PlainChild, IoError> PlainCommand::spawn() {
    // The strings are moved out here, so the description is spent even when a later step fails.
    detail::ProcessSpec spec{std::move(program_), std::move(arg0_), std::move(args_),
                             std::move(env_),     env_clear_,       std::move(cwd_)};
    auto image = detail::ExecImage::build(spec);
    if (!image) return std::unexpected(image.error());

    // The child's ends; they close here once the child has its copies.
    UniqueFd child_ends[3];
    UniqueFd parent_ends[3];
    UniqueFd null_device;
    detail::ChildSetup setup;
    setup.own_group = own_group_;
    for (int stream = 0; stream < 3; ++stream) {
        switch (stdio_[stream]) {
        case Stdio::Inherit:
            break;
        case Stdio::Null:
            if (!null_device) {
                null_device.reset(::open("/dev/null", O_RDWR | O_CLOEXEC));
                if (!null_device) return std::unexpected(IoError::last_os_error());
            }
            setup.stdio[stream] = null_device.get();
            break;
        case Stdio::Piped: {
            int fds[2];
            // Close-on-exec keeps the caller's ends out of the program: holding the write end of
            // its own stdin, it would never see end of file. The dup2 copies on 0..2 lack the flag
            // and survive.
            if (::pipe2(fds, O_CLOEXEC) != 0) return std::unexpected(IoError::last_os_error());
            // stdin: the child reads fds[0]; stdout and stderr: the child writes fds[1].
            child_ends[stream].reset(stream == 0 ? fds[0] : fds[1]);
            parent_ends[stream].reset(stream == 0 ? fds[1] : fds[0]);
            setup.stdio[stream] = child_ends[stream].get();
            break;
        }
        }
    }

    auto pid = detail::start_process(*image, setup);
    if (!pid) return std::unexpected(pid.error());
    return PlainChild{*pid, std::move(parent_ends[0]), std::move(parent_ends[1]), std::move(parent_ends[2])};
}

}  // namespace zenk::pty
