#pragma once

#include <windows.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "recording_window.hpp"

namespace vantrel::testing {

// Runs `command` through the real dispatcher with standard output or error
// (`stream`) sent to the file `capture`, and gives the lines written there. The
// file is removed afterwards; callers keep it out of the folders the command
// walks.
inline RecordingWindow::Reply invoke_capturing(const std::shared_ptr<RecordingWindow>& window,
                                               const std::string& command, shell::Json args,
                                               DWORD stream, const std::filesystem::path& capture,
                                               std::vector<std::string>& lines) {
    HANDLE file = ::CreateFileW(capture.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr,
                                CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    HANDLE saved = ::GetStdHandle(stream);
    ::SetStdHandle(stream, file);
    auto reply = invoke(window, command, std::move(args));
    ::SetStdHandle(stream, saved);
    ::CloseHandle(file);
    lines.clear();
    {
        std::ifstream in(capture, std::ios::binary);
        for (std::string line; std::getline(in, line);) lines.push_back(line);
    }
    std::filesystem::remove(capture);
    return reply;
}

}  // namespace vantrel::testing
