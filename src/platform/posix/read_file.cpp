#include "platform/read_file.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/sys_error.hpp"

namespace vantrel::platform {
namespace {

std::string too_large(std::uint64_t max_bytes) {
    return std::string(kFileTooLargeMessage) + std::to_string(max_bytes) + " bytes";
}

class Descriptor {
  public:
    explicit Descriptor(int fd) : fd_(fd) {}
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    ~Descriptor() {
        if (fd_ >= 0) ::close(fd_);
    }
    int get() const { return fd_; }

  private:
    int fd_;
};

}  // namespace

std::expected<std::string, std::string> read_whole_file(std::string_view path,
                                                        std::uint64_t max_bytes) {
    if (path.find('\0') != std::string_view::npos) {
        return std::unexpected(std::string(kNulInPathMessage));
    }
    const std::string owned(path);
    Descriptor file(::open(owned.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
    if (file.get() < 0) return std::unexpected(system_error_text(errno));

    struct stat info {};
    if (::fstat(file.get(), &info) != 0) return std::unexpected(system_error_text(errno));
    if (S_ISREG(info.st_mode) && static_cast<std::uint64_t>(info.st_size) > max_bytes) {
        return std::unexpected(too_large(max_bytes));
    }

    std::string content;
    if (S_ISREG(info.st_mode)) content.reserve(static_cast<std::size_t>(info.st_size));
    char chunk[64 * 1024];
    for (;;) {
        const ssize_t got = ::read(file.get(), chunk, sizeof chunk);
        if (got < 0) {
            if (errno == EINTR) continue;
            return std::unexpected(system_error_text(errno));
        }
        if (got == 0) break;
        if (content.size() + static_cast<std::uint64_t>(got) > max_bytes) {
            return std::unexpected(too_large(max_bytes));
        }
        content.append(chunk, static_cast<std::size_t>(got));
    }
    return content;
}

}  // namespace vantrel::platform
