// A tool for the Windows tool-runner tests. Its first argument says what to do:
//   args               writes each further argument as UTF-8, each followed by NUL
//   streams BYTES CODE writes BYTES bytes to standard error and to standard
//                      output in turns, then ends with CODE
//   stdin              writes the type of its standard input ("char", "disk",
//                      "pipe", "none") and the number of bytes it could read
//   hang               starts "sleep" as a child, writes the child's id, then waits
//   sleep MS           waits MS milliseconds (for good without MS), writes "slept"
//   console            writes "window=W console=C shared=S": W is 1 when it has
//                      a console window (GetConsoleWindow), C when it has a
//                      console at all, S when another process shares it
//   write HANDLE       writes "leaked" to the handle of that number (one it
//                      could only have inherited) and says whether that worked
//   hang-report PATH   as "hang", but writes its own id and the child's to PATH
//   cwd                writes its current folder as UTF-8
// Copied under another name (wmic.exe, say) it is a scripted tool instead: it
// appends its argument count and arguments (each followed by NUL) to NAME.log
// beside itself, writes NAME.err to standard error and NAME.out to standard
// output, and ends with the code in NAME.code (0 without one). When NAME.wait
// exists, it first waits (at most a minute) until NAME.release exists.
#include <windows.h>

#include <cstdint>
#include <cstdlib>
#include <string>

namespace {

void write_all(HANDLE out, std::string_view bytes) {
    while (!bytes.empty()) {
        DWORD written = 0;
        if (!::WriteFile(out, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr)) {
            return;
        }
        bytes.remove_prefix(written);
    }
}

std::string utf8(const wchar_t* text) {
    const int size = ::WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
    std::string out(static_cast<std::size_t>(size > 0 ? size - 1 : 0), '\0');
    if (size > 1) ::WideCharToMultiByte(CP_UTF8, 0, text, -1, out.data(), size, nullptr, nullptr);
    return out;
}

std::wstring own_path() {
    wchar_t path[MAX_PATH];
    const DWORD length = ::GetModuleFileNameW(nullptr, path, MAX_PATH);
    return std::wstring(path, length);
}

std::string read_file(const std::wstring& path) {
    HANDLE file = ::CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                0, nullptr);
    if (file == INVALID_HANDLE_VALUE) return {};
    std::string text;
    char buffer[65536];
    DWORD got = 0;
    while (::ReadFile(file, buffer, sizeof buffer, &got, nullptr) && got > 0)
        text.append(buffer, got);
    ::CloseHandle(file);
    return text;
}

bool exists(const std::wstring& path) {
    return ::GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

int scripted(const std::wstring& stem, int argc, wchar_t** argv, HANDLE out, HANDLE err) {
    std::string log = std::to_string(argc - 1) + '\0';
    for (int i = 1; i < argc; ++i) log += utf8(argv[i]) + '\0';
    HANDLE file =
        ::CreateFileW((stem + L".log").c_str(), FILE_APPEND_DATA,
                      FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_ALWAYS, 0, nullptr);
    write_all(file, log);
    ::CloseHandle(file);
    if (exists(stem + L".wait")) {
        for (int i = 0; i < 3000 && !exists(stem + L".release"); ++i) ::Sleep(20);
    }
    write_all(err, read_file(stem + L".err"));
    write_all(out, read_file(stem + L".out"));
    const std::string code = read_file(stem + L".code");
    return code.empty() ? 0 : static_cast<int>(std::stoul(code));
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
    HANDLE out = ::GetStdHandle(STD_OUTPUT_HANDLE);
    HANDLE err = ::GetStdHandle(STD_ERROR_HANDLE);
    const std::wstring self = own_path();
    const std::wstring stem = self.substr(0, self.size() - 4);  // without ".exe"
    if (!stem.ends_with(L"\\vantrel_fixture_tool")) return scripted(stem, argc, argv, out, err);
    const std::wstring mode = argc > 1 ? argv[1] : L"";
    if (mode == L"args") {
        for (int i = 2; i < argc; ++i) write_all(out, utf8(argv[i]) + '\0');
        return 0;
    }
    if (mode == L"streams" && argc > 3) {
        const std::size_t bytes = std::wcstoull(argv[2], nullptr, 10);
        const std::string chunk_out(4096, 'o');
        const std::string chunk_err(4096, 'e');
        for (std::size_t done = 0; done < bytes;) {
            const std::size_t take = std::min<std::size_t>(4096, bytes - done);
            write_all(err, std::string_view(chunk_err).substr(0, take));
            write_all(out, std::string_view(chunk_out).substr(0, take));
            done += take;
        }
        return static_cast<int>(std::wcstoul(argv[3], nullptr, 10));
    }
    if (mode == L"stdin") {
        HANDLE in = ::GetStdHandle(STD_INPUT_HANDLE);
        const DWORD type =
            in == nullptr || in == INVALID_HANDLE_VALUE ? FILE_TYPE_UNKNOWN : ::GetFileType(in);
        const char* name = type == FILE_TYPE_CHAR   ? "char"
                           : type == FILE_TYPE_DISK ? "disk"
                           : type == FILE_TYPE_PIPE ? "pipe"
                                                    : "none";
        std::size_t total = 0;
        char buffer[256];
        DWORD got = 0;
        while (type != FILE_TYPE_UNKNOWN && ::ReadFile(in, buffer, sizeof buffer, &got, nullptr) &&
               got > 0) {
            total += got;
        }
        write_all(out, std::string(name) + " " + std::to_string(total));
        return 0;
    }
    if (mode == L"console") {
        HANDLE console =
            ::CreateFileW(L"CONOUT$", GENERIC_READ | GENERIC_WRITE,
                          FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
        const bool has_console = console != INVALID_HANDLE_VALUE;
        if (has_console) ::CloseHandle(console);
        DWORD attached[8];
        const DWORD sharing = has_console ? ::GetConsoleProcessList(attached, 8) : 0;
        write_all(out, std::string("window=") + (::GetConsoleWindow() != nullptr ? "1" : "0") +
                           " console=" + (has_console ? "1" : "0") +
                           " shared=" + (sharing > 1 ? "1" : "0"));
        return 0;
    }
    if (mode == L"write" && argc > 2) {
        HANDLE target = reinterpret_cast<HANDLE>(
            static_cast<std::uintptr_t>(std::wcstoull(argv[2], nullptr, 10)));
        DWORD written = 0;
        const bool wrote = ::WriteFile(target, "leaked", 6, &written, nullptr) && written == 6;
        write_all(out, wrote ? "wrote" : "could not write");
        return 0;
    }
    if (mode == L"hang" || (mode == L"hang-report" && argc > 2)) {
        std::wstring line = L"\"" + self + L"\" sleep";
        STARTUPINFOW startup{};
        startup.cb = sizeof startup;
        PROCESS_INFORMATION child{};
        if (!::CreateProcessW(self.c_str(), line.data(), nullptr, nullptr, TRUE, 0, nullptr,
                              nullptr, &startup, &child)) {
            return 2;
        }
        if (mode == L"hang") {
            write_all(out, std::to_string(child.dwProcessId));
            ::FlushFileBuffers(out);
        } else {
            const std::wstring report = std::wstring(argv[2]) + L".part";
            HANDLE file =
                ::CreateFileW(report.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
            write_all(file, std::to_string(::GetCurrentProcessId()) + " " +
                                std::to_string(child.dwProcessId));
            ::CloseHandle(file);
            // Whole or not at all for the reader.
            ::MoveFileExW(report.c_str(), argv[2], MOVEFILE_REPLACE_EXISTING);
        }
        ::Sleep(INFINITE);
    }
    if (mode == L"cwd") {
        wchar_t folder[MAX_PATH];
        const DWORD length = ::GetCurrentDirectoryW(MAX_PATH, folder);
        write_all(out, utf8(std::wstring(folder, length).c_str()));
        return 0;
    }
    if (mode == L"sleep") {
        ::Sleep(argc > 2 ? static_cast<DWORD>(std::wcstoul(argv[2], nullptr, 10)) : INFINITE);
        write_all(out, "slept");
        return 0;
    }
    write_all(err, "unknown mode");
    return 3;
}
