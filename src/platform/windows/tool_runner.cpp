#include "platform/tool_runner.hpp"

#include <windows.h>

#include <array>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

#include "platform/console_text.hpp"
#include "platform/sys_error.hpp"
#include "platform/windows/code_page.hpp"
#include "platform/windows/file_info.hpp"
#include "platform/windows/handle.hpp"
#include "platform/windows/wide.hpp"
#include "platform/windows_command_line.hpp"

namespace vantrel::platform {
namespace {

using windows::Handle;
using Clock = std::chrono::steady_clock;

// How long the streams of an ended tool may take to end.
constexpr std::chrono::seconds kStreamGrace{5};

// A folder from one of the calls that fill a buffer and give the length, or the
// size they need when the buffer is too small.
template <typename Call>
std::wstring from_sized_call(Call call) {
    std::wstring buffer(MAX_PATH, L'\0');
    for (int attempt = 0; attempt < 8; ++attempt) {
        const UINT length = call(buffer.data(), static_cast<UINT>(buffer.size()));
        if (length == 0) return {};
        if (length < buffer.size()) {
            buffer.resize(length);
            return buffer;
        }
        buffer.resize(static_cast<std::size_t>(length) * 2);
    }
    return {};
}

std::wstring system_folder() {
    return from_sized_call(::GetSystemDirectoryW);
}

// The folder below the system folder that holds each tool Vantrel runs.
std::optional<std::wstring_view> system_tool_subfolder(std::string_view name) {
    if (name == "tasklist" || name == "taskkill" || name == "reg") return L"";
    if (name == "wmic") return L"\\wbem";
    return std::nullopt;
}

bool is_file(const std::string& path) {
    const DWORD attributes = ::GetFileAttributesW(windows::to_wide(path).c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

// The three standard handles are named in each tool's own inheritance list,
// so a tool gets them and nothing else: never the listening socket, the
// browser's connections or another tool's streams. They are inheritable
// only inside this lock, so that no other process started at the same time
// without such a list can take them either.
std::mutex& inheritance_lock() {
    static std::mutex lock;
    return lock;
}

bool set_inheritable(HANDLE handle, bool inheritable) {
    return ::SetHandleInformation(handle, HANDLE_FLAG_INHERIT,
                                  inheritable ? HANDLE_FLAG_INHERIT : 0) != 0;
}

struct Pipe {
    Handle read;
    Handle write;
};

std::expected<Pipe, DWORD> make_pipe() {
    HANDLE read = nullptr;
    HANDLE write = nullptr;
    if (!::CreatePipe(&read, &write, nullptr, 0)) return std::unexpected(::GetLastError());
    return Pipe{Handle(read), Handle(write)};
}

// One output stream, read to its end by a thread of its own. The thread owns
// the state with the caller, so a caller that stops waiting (a process outside
// the job keeps the pipe open) leaves it to finish on its own.
class StreamReader {
  public:
    explicit StreamReader(Handle pipe) : state_(std::make_shared<State>()) {
        state_->pipe = std::move(pipe);
        std::thread([state = state_] {
            char buffer[65536];
            for (;;) {
                DWORD got = 0;
                if (!::ReadFile(state->pipe.get(), buffer, sizeof buffer, &got, nullptr) ||
                    got == 0) {
                    break;
                }
                std::lock_guard lock(state->mutex);
                state->text.append(buffer, got);
            }
            std::lock_guard lock(state->mutex);
            state->done = true;
            state->changed.notify_all();
        }).detach();
    }

    // True when the stream ended before `deadline`.
    bool wait_until(Clock::time_point deadline) {
        std::unique_lock lock(state_->mutex);
        return state_->changed.wait_until(lock, deadline, [&] { return state_->done; });
    }

    // What has been read so far.
    std::string take() {
        std::lock_guard lock(state_->mutex);
        return std::move(state_->text);
    }

  private:
    struct State {
        Handle pipe;
        std::mutex mutex;
        std::condition_variable changed;
        std::string text;
        bool done = false;
    };
    std::shared_ptr<State> state_;
};

DWORD milliseconds_until(Clock::time_point deadline) {
    const auto now = Clock::now();
    if (now >= deadline) return 0;
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - now).count();
    return static_cast<DWORD>(std::min<long long>(left, INFINITE - 1));
}

struct Started {
    Handle process;
    Handle job;
};

// A job whose processes all end when its last handle closes: when the run
// ends, at the time limit, and when Vantrel itself ends, however it ends.
std::expected<Handle, DWORD> make_job() {
    Handle job(::CreateJobObjectW(nullptr, nullptr));
    if (!job.valid()) return std::unexpected(::GetLastError());
    JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
    limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
    if (!::SetInformationJobObject(job.get(), JobObjectExtendedLimitInformation, &limits,
                                   sizeof limits)) {
        return std::unexpected(::GetLastError());
    }
    return job;
}

// The attribute list that names the handles a child may inherit.
class InheritedHandles {
  public:
    explicit InheritedHandles(std::array<HANDLE, 3> handles) : handles_(handles) {
        SIZE_T size = 0;
        ::InitializeProcThreadAttributeList(nullptr, 1, 0, &size);
        storage_ = std::make_unique<unsigned char[]>(size);
        auto* list = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(storage_.get());
        if (!::InitializeProcThreadAttributeList(list, 1, 0, &size)) {
            error_ = ::GetLastError();
            return;
        }
        list_ = list;
        if (!::UpdateProcThreadAttribute(list_, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST,
                                         handles_.data(), sizeof(HANDLE) * handles_.size(), nullptr,
                                         nullptr)) {
            error_ = ::GetLastError();
        }
    }
    InheritedHandles(const InheritedHandles&) = delete;
    InheritedHandles& operator=(const InheritedHandles&) = delete;
    ~InheritedHandles() {
        if (list_ != nullptr) ::DeleteProcThreadAttributeList(list_);
    }
    DWORD error() const { return error_; }
    LPPROC_THREAD_ATTRIBUTE_LIST get() const { return list_; }

  private:
    std::array<HANDLE, 3> handles_;  // the list points here
    std::unique_ptr<unsigned char[]> storage_;
    LPPROC_THREAD_ATTRIBUTE_LIST list_ = nullptr;
    DWORD error_ = ERROR_SUCCESS;
};

// Starts the tool suspended with no console window (a console tool started by
// a program without a console would get a window of its own, flashing up at
// every run), puts it in its job before it can start anything, then lets it
// run.
std::expected<Started, DWORD> start(const std::wstring& program, std::wstring command_line,
                                    const std::wstring& folder, HANDLE input, HANDLE out,
                                    HANDLE err) {
    auto job = make_job();
    if (!job) return std::unexpected(job.error());
    InheritedHandles inherited({input, out, err});
    if (inherited.error() != ERROR_SUCCESS) return std::unexpected(inherited.error());

    STARTUPINFOEXW startup{};
    startup.StartupInfo.cb = sizeof startup;
    startup.StartupInfo.dwFlags = STARTF_USESTDHANDLES;
    startup.StartupInfo.hStdInput = input;
    startup.StartupInfo.hStdOutput = out;
    startup.StartupInfo.hStdError = err;
    startup.lpAttributeList = inherited.get();
    constexpr DWORD kFlags = CREATE_SUSPENDED | CREATE_NO_WINDOW | EXTENDED_STARTUPINFO_PRESENT;
    PROCESS_INFORMATION info{};
    {
        std::lock_guard guard(inheritance_lock());
        for (HANDLE handle : {input, out, err}) {
            if (!set_inheritable(handle, true)) return std::unexpected(::GetLastError());
        }
        const BOOL created = ::CreateProcessW(
            program.c_str(), command_line.data(), nullptr, nullptr, TRUE, kFlags, nullptr,
            folder.empty() ? nullptr : folder.c_str(), &startup.StartupInfo, &info);
        const DWORD error = ::GetLastError();
        for (HANDLE handle : {input, out, err}) set_inheritable(handle, false);
        if (!created) return std::unexpected(error);
    }
    Started started{Handle(info.hProcess), std::move(*job)};
    Handle thread(info.hThread);
    // A tool outside the job could outlive Vantrel: it does not run at all.
    if (!::AssignProcessToJobObject(started.job.get(), started.process.get())) {
        const DWORD error = ::GetLastError();
        ::TerminateProcess(started.process.get(), kTimedOutExitCode);
        return std::unexpected(error);
    }
    ::ResumeThread(thread.get());
    return started;
}

}  // namespace

std::expected<std::string, std::string> find_tool(std::string_view name) {
    const auto subfolder = system_tool_subfolder(name);
    const std::wstring system = system_folder();
    if (!subfolder || system.empty()) return std::unexpected(std::string(kProgramNotFound));
    const std::wstring path =
        system + std::wstring(*subfolder) + L"\\" + windows::to_wide(name) + L".exe";
    std::string candidate = windows::from_wide(path);
    if (!is_file(candidate)) return std::unexpected(std::string(kProgramNotFound));
    return candidate;
}

std::expected<ToolResult, std::string> run_tool(std::string_view name,
                                                std::span<const std::string> args,
                                                const ToolOptions& options) {
    auto path = find_tool_for_run(name, args, options.locate);
    if (!path) return std::unexpected(path.error());
    auto fail = [](DWORD error) {
        return std::unexpected(system_error_text(static_cast<int>(error)));
    };

    Handle input(::CreateFileW(L"NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                               OPEN_EXISTING, 0, nullptr));
    if (!input.valid()) return fail(::GetLastError());
    auto out_pipe = make_pipe();
    if (!out_pipe) return fail(out_pipe.error());
    auto err_pipe = make_pipe();
    if (!err_pipe) return fail(err_pipe.error());

    // The system folder as the current folder: a tool never looks for its
    // DLLs or files in whatever folder Vantrel was started from.
    auto started =
        start(windows::to_wide(*path), windows::to_wide(windows_command_line(*path, args)),
              system_folder(), input.get(), out_pipe->write.get(), err_pipe->write.get());
    if (!started) return fail(started.error());
    // Only the tool keeps the write ends, so each stream ends when it does.
    out_pipe->write.reset();
    err_pipe->write.reset();
    input.reset();

    const auto deadline = Clock::now() + options.time_limit;
    StreamReader out(std::move(out_pipe->read));
    StreamReader err(std::move(err_pipe->read));
    // As on POSIX: both streams to their end, then the tool's own end, all
    // within the limit (a tool may close its streams and run on).
    const bool streams_ended = out.wait_until(deadline) && err.wait_until(deadline);
    const bool ended =
        streams_ended && ::WaitForSingleObject(started->process.get(),
                                               milliseconds_until(deadline)) == WAIT_OBJECT_0;
    ToolResult result;
    if (ended) {
        DWORD code = 0;
        result.exit_code = ::GetExitCodeProcess(started->process.get(), &code) ? code : 1;
    } else {
        ::TerminateJobObject(started->job.get(), kTimedOutExitCode);
        ::TerminateProcess(started->process.get(), kTimedOutExitCode);
        ::WaitForSingleObject(started->process.get(), INFINITE);
        result.timed_out = true;
        result.exit_code = kTimedOutExitCode;
        // Ending the job closed the last write ends; a process outside it
        // (one the tool handed its handle to) may still hold one, and is not
        // waited for long.
        const auto grace = Clock::now() + kStreamGrace;
        out.wait_until(grace);
        err.wait_until(grace);
    }
    // Console tools write to a pipe in the OEM code page, some in UTF-16.
    result.out = console_output_as_utf8(out.take(), ::GetOEMCP(), &windows::read_code_page);
    result.err = console_output_as_utf8(err.take(), ::GetOEMCP(), &windows::read_code_page);
    return result;
}

}  // namespace vantrel::platform
