/*
 * Prints lines to standard output or standard error with a line end, each written whole. Normal
 * lines pass through console_line_text first, while the verbatim form writes its text as given. A
 * write interrupted by a signal is retried.
 */
#include "platform/console.hpp"

#include <unistd.h>

#include <cerrno>
#include <string>

#include "platform/console_line.hpp"

namespace vantrel::platform {
namespace {

// Writes `buffer` and a line end.
void write_whole(int fd, std::string buffer) {
    buffer.push_back('\n');
    std::string_view rest = buffer;
    while (!rest.empty()) {
        ssize_t written = ::write(fd, rest.data(), rest.size());
        if (written < 0 && errno == EINTR) continue;
        // An error other than EINTR, or a write that takes no bytes, drops the unwritten rest
        // rather than looping on it.
        if (written <= 0) return;  // dropped
        rest.remove_prefix(static_cast<size_t>(written));
    }
}

}  // namespace

void print_out(std::string_view line) {
    write_whole(STDOUT_FILENO, console_line_text(line));
}
void print_err(std::string_view line) {
    write_whole(STDERR_FILENO, console_line_text(line));
}
void print_out_verbatim(std::string_view text) {
    write_whole(STDOUT_FILENO, std::string(text));
}

}  // namespace vantrel::platform
