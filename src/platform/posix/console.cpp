#include "platform/console.hpp"

#include <unistd.h>

#include <cerrno>
#include <string>

namespace vantrel::platform {
namespace {

void write_line(int fd, std::string_view line) {
    std::string buffer;
    buffer.reserve(line.size() + 1);
    buffer.append(line);
    buffer.push_back('\n');
    std::string_view rest = buffer;
    while (!rest.empty()) {
        ssize_t written = ::write(fd, rest.data(), rest.size());
        if (written < 0 && errno == EINTR) continue;
        if (written <= 0) return;  // dropped
        rest.remove_prefix(static_cast<size_t>(written));
    }
}

}  // namespace

void print_out(std::string_view line) {
    write_line(STDOUT_FILENO, line);
}
void print_err(std::string_view line) {
    write_line(STDERR_FILENO, line);
}

}  // namespace vantrel::platform
