/*
 * Finds and runs an external tool with a time limit and collects what it writes. run_tool resolves
 * the program, opens /dev/null as its input and one pipe each for its output and errors, and
 * spawns it as the leader of a new process group. The parent then gives up its copies of the write
 * ends, reads both pipes until they end, and waits for the tool to exit. If the deadline passes
 * first, the whole process group is killed and reaped, and the result is marked as timed out.
 */
#include "platform/tool_runner.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <optional>
#include <thread>
#include <utility>

#include "platform/env.hpp"
#include "platform/path.hpp"
#include "platform/posix/handle.hpp"
#include "platform/sys_error.hpp"

// The process's own environment, handed on unchanged to the tool.
extern char** environ;

namespace vantrel::platform {
namespace {

using Clock = std::chrono::steady_clock;

using posix::Fd;

// Moves a new descriptor above the standard three, close-on-exec. A program
// started without standard handles gets 0, 1 and 2 from pipe() and open(), and
// a dup2 onto the same number would leave close-on-exec set in the tool.
std::expected<Fd, int> high_fd(int fd) {
    if (fd < 0) return std::unexpected(errno);
    Fd original(fd);
    if (fd > 2) return original;
    // F_DUPFD_CLOEXEC gives the lowest free number of 3 or more, with close-on-exec set, in one
    // step.
    const int moved = ::fcntl(fd, F_DUPFD_CLOEXEC, 3);
    if (moved < 0) return std::unexpected(errno);
    return Fd(moved);
}

struct Pipe {
    Fd read;
    Fd write;
};

std::expected<Pipe, int> make_pipe() {
    int ends[2];
    // Both ends are close-on-exec from creation, so an exec never carries them along; only the
    // dup2 actions in prepare give the tool its copies on 0, 1 and 2.
    if (::pipe2(ends, O_CLOEXEC) != 0) return std::unexpected(errno);
    auto read = high_fd(ends[0]);
    auto write = high_fd(ends[1]);
    if (!read) return std::unexpected(read.error());
    if (!write) return std::unexpected(write.error());
    return Pipe{std::move(*read), std::move(*write)};
}

// The file must be a regular file the process may execute; access checks with the real user ID.
bool is_executable_file(const std::string& path) {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) &&
           ::access(path.c_str(), X_OK) == 0;
}

// Owns the spawn attributes and file actions for one start.
struct SpawnSetup {
    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attributes;
    SpawnSetup() {
        posix_spawn_file_actions_init(&actions);
        posix_spawnattr_init(&attributes);
    }
    ~SpawnSetup() {
        posix_spawn_file_actions_destroy(&actions);
        posix_spawnattr_destroy(&attributes);
    }
    SpawnSetup(const SpawnSetup&) = delete;
    SpawnSetup& operator=(const SpawnSetup&) = delete;
};

// The tool leads a process group of its own, so that it can be ended with the
// processes it started; it gets an empty signal mask and the default SIGPIPE,
// whatever this program set for itself.
int prepare(SpawnSetup& setup, int input, int out, int err) {
    // Each step runs only if the previous one succeeded, and rc keeps the first failure's error
    // number, which the posix_spawn functions return instead of setting errno.
    int rc = posix_spawn_file_actions_adddup2(&setup.actions, input, STDIN_FILENO);
    if (rc == 0) rc = posix_spawn_file_actions_adddup2(&setup.actions, out, STDOUT_FILENO);
    if (rc == 0) rc = posix_spawn_file_actions_adddup2(&setup.actions, err, STDERR_FILENO);
    sigset_t empty;
    sigset_t defaults;
    sigemptyset(&empty);
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGPIPE);
    // Process group 0 makes the tool's own pid its group id.
    if (rc == 0) rc = posix_spawnattr_setpgroup(&setup.attributes, 0);
    if (rc == 0) rc = posix_spawnattr_setsigmask(&setup.attributes, &empty);
    if (rc == 0) rc = posix_spawnattr_setsigdefault(&setup.attributes, &defaults);
    if (rc == 0) {
        rc = posix_spawnattr_setflags(&setup.attributes, POSIX_SPAWN_SETPGROUP |
                                                             POSIX_SPAWN_SETSIGMASK |
                                                             POSIX_SPAWN_SETSIGDEF);
    }
    return rc;
}

// Reads both pipes until both are at their end or the deadline passes; false
// when the deadline passed first.
bool drain(Fd& out_pipe, Fd& err_pipe, std::string& out, std::string& err,
           Clock::time_point deadline) {
    std::array<char, 65536> buffer;
    while (out_pipe.get() >= 0 || err_pipe.get() >= 0) {
        const auto now = Clock::now();
        if (now >= deadline) return false;
        // Rounded up so that poll never wakes just before the deadline and spins: 2.3 ms left
        // gives 3.
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - now).count();
        // A pipe already closed has fd -1, which poll skips and reports no events for.
        std::array<pollfd, 2> fds{{{out_pipe.get(), POLLIN, 0}, {err_pipe.get(), POLLIN, 0}}};
        const int ready =
            ::poll(fds.data(), fds.size(), static_cast<int>(std::min<long long>(left, 1 << 30)));
        if (ready < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        for (std::size_t i = 0; i < fds.size(); ++i) {
            // revents may hold POLLHUP or POLLERR without POLLIN; the read then returns 0 or
            // fails, and the pipe is closed.
            if (fds[i].fd < 0 || fds[i].revents == 0) continue;
            Fd& pipe = i == 0 ? out_pipe : err_pipe;
            std::string& text = i == 0 ? out : err;
            const ssize_t got = ::read(pipe.get(), buffer.data(), buffer.size());
            if (got > 0) {
                text.append(buffer.data(), static_cast<std::size_t>(got));
            } else if (got == 0 || errno != EINTR) {
                pipe.reset();  // end of stream (or a broken one)
            }
        }
    }
    return true;
}

int wait_for(pid_t pid) {
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR) return 0;
    }
    return status;
}

// The status of the tool once it has ended, or nothing when the deadline comes
// first (a tool may close both streams and run on).
std::optional<int> wait_until(pid_t pid, Clock::time_point deadline) {
    // Polling pauses start at 1 ms and double up to 50 ms (1, 2, 4, 8, 16, 32, 50, 50 ms), never
    // sleeping past the deadline.
    auto pause = std::chrono::milliseconds(1);
    for (;;) {
        int status = 0;
        const pid_t done = ::waitpid(pid, &status, WNOHANG);
        if (done == pid) return status;
        if (done < 0 && errno != EINTR) return 0;
        const auto now = Clock::now();
        if (now >= deadline) return std::nullopt;
        std::this_thread::sleep_for(std::min<Clock::duration>(pause, deadline - now));
        pause = std::min(pause * 2, std::chrono::milliseconds(50));
    }
}

// An exit status as a shell reports it: a normal exit gives its code, a death by signal gives 128
// plus the signal number, so SIGKILL (9) gives 137, and anything else gives 1.
std::uint32_t exit_code_of(int status) {
    if (WIFEXITED(status)) return static_cast<std::uint32_t>(WEXITSTATUS(status));
    if (WIFSIGNALED(status)) return 128u + static_cast<std::uint32_t>(WTERMSIG(status));
    return 1;
}

}  // namespace

std::vector<std::string> tool_search_folders() {
    std::vector<std::string> folders;
    std::array<char, 4096> exe{};
    // readlink does not end the text with NUL and cuts it at the buffer size, so a length equal to
    // the buffer may be truncated and is not used.
    const ssize_t length = ::readlink("/proc/self/exe", exe.data(), exe.size());
    if (length > 0 && static_cast<std::size_t>(length) < exe.size()) {
        const std::string_view path(exe.data(), static_cast<std::size_t>(length));
        const auto slash = path.rfind('/');
        if (slash != std::string_view::npos) {
            // The running program's own folder comes first: "/usr/bin/x" gives "/usr/bin", and
            // "/x" gives "/".
            folders.emplace_back(slash == 0 ? "/" : path.substr(0, slash));
        }
    }
    const EnvValue search_path = read_env("PATH");
    std::string_view rest = search_path.text;
    // An unset PATH adds nothing, and empty entries are skipped, so "/a::/b" gives "/a" and "/b".
    while (search_path.state != EnvState::unset) {
        const auto colon = rest.find(':');
        const std::string_view folder = rest.substr(0, colon);
        if (!folder.empty()) folders.emplace_back(folder);
        if (colon == std::string_view::npos) break;
        rest.remove_prefix(colon + 1);
    }
    return folders;
}

std::expected<std::string, std::string> find_tool(std::string_view name) {
    // A name with a slash would be a path rather than a name to search for, so it is refused and
    // only the listed folders are ever tried.
    if (name.empty() || name.find('/') != std::string_view::npos ||
        name.find('\0') != std::string_view::npos) {
        return std::unexpected(std::string(kProgramNotFound));
    }
    for (const std::string& folder : tool_search_folders()) {
        std::string candidate = join_path(folder, name);
        if (is_executable_file(candidate)) return candidate;
    }
    return std::unexpected(std::string(kProgramNotFound));
}

std::expected<ToolResult, std::string> run_tool(std::string_view name,
                                                std::span<const std::string> args,
                                                const ToolOptions& options) {
    auto path = find_tool_for_run(name, args, options.locate);
    if (!path) return std::unexpected(path.error());

    // The tool reads from /dev/null, so it never waits for input from this process.
    auto input = high_fd(::open("/dev/null", O_RDONLY | O_CLOEXEC));
    if (!input) return std::unexpected(system_error_text(input.error()));
    auto out_pipe = make_pipe();
    if (!out_pipe) return std::unexpected(system_error_text(out_pipe.error()));
    auto err_pipe = make_pipe();
    if (!err_pipe) return std::unexpected(system_error_text(err_pipe.error()));

    std::string program_name(name);
    std::vector<char*> argv;
    // argv[0] is the name as given, not the resolved path.
    argv.push_back(program_name.data());
    // Owned copies give the writable char pointers that posix_spawn's argv takes.
    std::vector<std::string> owned(args.begin(), args.end());
    for (std::string& argument : owned) argv.push_back(argument.data());
    argv.push_back(nullptr);

    SpawnSetup setup;
    int rc = prepare(setup, input->get(), out_pipe->write.get(), err_pipe->write.get());
    pid_t pid = -1;
    if (rc == 0) {
        rc = ::posix_spawn(&pid, path->c_str(), &setup.actions, &setup.attributes, argv.data(),
                           environ);
    }
    if (rc != 0) return std::unexpected(system_error_text(rc));

    // Only the tool keeps the write ends, so each stream ends when it does.
    out_pipe->write.reset();
    err_pipe->write.reset();
    // The tool has its own copy of /dev/null as input, so this one is no longer needed.
    input->reset();

    ToolResult result;
    const auto deadline = Clock::now() + options.time_limit;
    std::optional<int> status;
    // drain returns false when the deadline passes or poll fails; either way status stays empty
    // and the tool is killed as timed out.
    if (drain(out_pipe->read, err_pipe->read, result.out, result.err, deadline)) {
        status = wait_until(pid, deadline);
    }
    if (!status) {
        // The tool is not reaped yet, so its pid still names its process group.
        ::kill(-pid, SIGKILL);
        (void)wait_for(pid);
        result.timed_out = true;
        result.exit_code = kTimedOutExitCode;
        return result;
    }
    result.exit_code = exit_code_of(*status);
    return result;
}

}  // namespace vantrel::platform
