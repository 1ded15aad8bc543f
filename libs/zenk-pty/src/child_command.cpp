/*
 * Starts a program on a fresh pseudo-terminal: opens and sizes the pair, prepares the exec data,
 * then starts the child with the slave as its streams.
 */
#include "zenk/pty/child_command.hpp"

#include "process_start.hpp"

namespace zenk::pty {

std::expected<SpawnedPty, PtyError> ChildCommand::spawn() {
    auto pair = open_pty_pair();
    if (!pair) return std::unexpected(pair.error());
    // Sized before the start, so the program finds the right dimensions on its first query.
    if (size_) {
        if (auto sized = pair->master.resize(size_->cols, size_->rows); !sized) return std::unexpected(sized.error());
    }

    detail::ProcessSpec spec{std::move(program_), std::move(arg0_), std::move(args_),
                             std::move(env_),     env_clear_,       std::move(cwd_)};
    auto image = detail::ExecImage::build(spec);
    if (!image) return std::unexpected(PtyError::spawn(image.error()));

    detail::ChildSetup setup;
    const int slave = pair->slave.fd();
    // Descriptor 0 must be the slave, because new_session makes descriptor 0 the controlling
    // terminal.
    setup.stdio[0] = slave;
    setup.stdio[1] = slave;
    setup.stdio[2] = slave;
    setup.close_fd = pair->master.fd();
    setup.new_session = true;
    auto pid = detail::start_process(*image, setup);
    if (!pid) return std::unexpected(PtyError::spawn(pid.error()));
    // The slave closes with `pair` here: the parent keeps only the master.
    return SpawnedPty{PtyChild(*pid), std::move(pair->master)};
}

}  // namespace zenk::pty
