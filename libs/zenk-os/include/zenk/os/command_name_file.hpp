// The command name of a process asked about again and again (a pane's
// foreground process after each burst of its output), read through the
// /proc/PID/comm of the last process asked about, kept open: one read
// instead of an open, a read and a close.
//
// The open file names the process, not its number: a name changed by an
// exec reads through it, and once the process is gone (reaped) the read
// fails and the number, which may now be another process's, is opened
// afresh. Answers what process::command_name answers.
//
// Thread-safety: external synchronization required.
#pragma once

#include <sys/types.h>

#include <optional>
#include <string>

namespace zenk::os {

class CommandNameFile {
public:
    CommandNameFile() = default;
    CommandNameFile(CommandNameFile&& other) noexcept;
    CommandNameFile& operator=(CommandNameFile&& other) noexcept;
    CommandNameFile(const CommandNameFile&) = delete;
    CommandNameFile& operator=(const CommandNameFile&) = delete;
    ~CommandNameFile();

    std::optional<std::string> read(pid_t pid);

private:
    void close();

    pid_t pid_ = -1;
    int fd_ = -1;  // /proc/pid_/comm, or -1
};

}  // namespace zenk::os
