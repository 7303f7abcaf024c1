/*
 * Fills a buffer with random bytes from the kernel's getrandom.
 */
#include "platform/random.hpp"

#include <sys/random.h>

#include <cerrno>

#include "platform/sys_error.hpp"

namespace vantrel::platform {

std::expected<void, std::string> random_bytes(std::span<std::byte> out) {
    std::size_t filled = 0;
    while (filled < out.size()) {
        // getrandom may return fewer bytes than asked, so it is called until the span is full.
        ssize_t got = ::getrandom(out.data() + filled, out.size() - filled, 0);
        if (got < 0) {
            if (errno == EINTR) continue;
            return std::unexpected(system_error_text(errno));
        }
        filled += static_cast<std::size_t>(got);
    }
    return {};
}

}  // namespace vantrel::platform
