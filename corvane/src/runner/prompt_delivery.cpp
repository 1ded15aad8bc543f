/*
 * Hands a prompt over, either by printing it with a newline on standard output when there is no
 * target, or by placing it in a zenk target through a named paste buffer. On the second path the
 * text goes into a temporary file, load-buffer reads that file, paste-buffer inserts the buffer
 * into the target and send-keys presses Enter. The steps depend on each other, so a child process
 * is waited for before the next one starts. A failed load, paste or Enter ends the delivery with
 * an error, while the result of the closing delete-buffer is ignored.
 */
#include "corvane/runner/prompt_delivery.hpp"

#include <sys/random.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <vector>

#include "corvane/output/console.hpp"
#include "corvane/runner/runner_commands.hpp"
#include "zenk/pty/plain_command.hpp"
#include "zenk/pty/unique_fd.hpp"
#include "zenk/text/os_error.hpp"

namespace corvane::inbox {

namespace {

Error os_error(int errnum) { return Error(zenk::text::os_error_message(errnum)); }

// Runs zenk with `args` on the program's own streams; true for exit status 0.
Result<bool> run_zenk(std::vector<std::string> args) {
    zenk::pty::PlainCommand command(zenk_program());
    for (auto& arg : args) command.arg(std::move(arg));
    auto child = command.spawn();
    if (!child) return std::unexpected(Error(child.error().message()));
    int status = 0;
    // A signal can interrupt the wait while the child is still running, so EINTR repeats it; other
    // errors are returned.
    while (::waitpid(child->pid, &status, 0) < 0) {
        if (errno != EINTR) return std::unexpected(os_error(errno));
    }
    // A child that was killed by a signal gives false, just like a non-zero exit code. The error
    // branch is kept for failing to start or wait for it.
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// A new private file (mode 0600 from mkstemp) holding the prompt, removed
// when this goes.
class PromptFile {
public:
    Result<void> create(std::string_view prompt) {
        const char* dir = std::getenv("TMPDIR");
        std::string pattern = std::string(dir != nullptr && *dir != '\0' ? dir : "/tmp") + "/corvane-prompt-XXXXXX";
        std::vector<char> name(pattern.begin(), pattern.end());
        // mkstemp rewrites the X characters in place and needs a writable, NUL-terminated string,
        // hence the vector.
        name.push_back('\0');
        zenk::pty::UniqueFd fd(::mkstemp(name.data()));
        if (!fd) return std::unexpected(os_error(errno));
        // Stored before the first write, so the destructor also removes the file when writing or
        // syncing fails.
        path_ = name.data();
        while (!prompt.empty()) {
            ssize_t n = ::write(fd.get(), prompt.data(), prompt.size());
            if (n < 0 && errno == EINTR) continue;
            if (n < 0) return std::unexpected(os_error(errno));
            // write may take fewer bytes than offered: after 4096 of 10000, the next round offers
            // the remaining 5904.
            prompt.remove_prefix(static_cast<std::size_t>(n));
        }
        if (::fsync(fd.get()) != 0) return std::unexpected(os_error(errno));
        return {};
    }
    ~PromptFile() {
        if (!path_.empty()) ::unlink(path_.c_str());
    }
    const std::string& path() const { return path_; }

private:
    std::string path_;
};

}  // namespace

std::string paste_buffer_name() {
    unsigned char bytes[16] = {};
    std::size_t got = 0;
    while (got < sizeof bytes) {
        ssize_t n = ::getrandom(bytes + got, sizeof bytes - got, 0);
        if (n > 0) got += static_cast<std::size_t>(n);
    }
    // These masks fix the high bits and keep the random low ones: 0xAB becomes 0x4B here, and 0xFF
    // becomes 0xBF in the next line.
    bytes[6] = static_cast<unsigned char>((bytes[6] & 0x0F) | 0x40);
    bytes[8] = static_cast<unsigned char>((bytes[8] & 0x3F) | 0x80);
    static constexpr char hex[] = "0123456789abcdef";
    std::string name = "corvane-inbox-";
    for (unsigned char b : bytes) {
        // High half first, so 0x4B adds "4b" and the 16 bytes add 32 characters.
        name += hex[b >> 4];
        name += hex[b & 0x0F];
    }
    return name;
}

Result<void> deliver_prompt(const std::optional<std::string>& target, std::string_view prompt) {
    if (!target) {
        output::write_raw(output::Stream::Stdout, std::string(prompt) + "\n");
        return {};
    }
    PromptFile file;
    if (auto made = file.create(prompt); !made) return made;
    std::string buffer = paste_buffer_name();
    auto loaded = run_zenk({"load-buffer", "-b", buffer, file.path()});
    if (!loaded) return std::unexpected(loaded.error());
    if (!*loaded) return fail("zenk load-buffer failed");
    // -p: an agent that asked for bracketed paste takes a prompt of several
    // lines as one paste, so the Enter below submits all of it at once.
    auto pasted = run_zenk({"paste-buffer", "-p", "-t", *target, "-b", buffer});
    if (!pasted) return std::unexpected(pasted.error());
    if (!*pasted) return fail("zenk paste-buffer failed for target " + *target);
    // Enter is sent as a separate key after the paste, so it is not part of the pasted text.
    auto entered = run_zenk({"send-keys", "-t", *target, "Enter"});
    if (!entered) return std::unexpected(entered.error());
    if (!*entered) return fail("zenk send-keys Enter failed for target " + *target);
    (void)run_zenk({"delete-buffer", "-b", buffer});
    return {};
}

}  // namespace corvane::inbox
