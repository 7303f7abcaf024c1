#include "shell/invoke_key.hpp"

#include <sys/random.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>

#include "support/console.hpp"

namespace vantrel::shell {

std::expected<void, std::string> system_random(std::span<std::byte> out) {
    std::size_t filled = 0;
    while (filled < out.size()) {
        ssize_t got = ::getrandom(out.data() + filled, out.size() - filled, 0);
        if (got < 0) {
            if (errno == EINTR) continue;
            int code = errno;
            return std::unexpected(std::string(std::strerror(code)) + " (os error " +
                                   std::to_string(code) + ")");
        }
        filled += static_cast<std::size_t>(got);
    }
    return {};
}

std::expected<std::string, std::string> make_invoke_key(const RandomSource& random) {
    std::array<std::byte, 32> bytes{};
    if (auto filled = random(bytes); !filled) return std::unexpected(filled.error());
    static constexpr char digits[] = "0123456789abcdef";
    std::string key;
    key.reserve(bytes.size() * 2);
    for (std::byte b : bytes) {
        auto value = std::to_integer<unsigned>(b);
        key.push_back(digits[value >> 4]);
        key.push_back(digits[value & 0x0f]);
    }
    return key;
}

std::string invoke_key_or_exit(const RandomSource& random) {
    auto key = make_invoke_key(random);
    if (!key) {
        support::print_err("failed to create the invoke key: " + key.error());
        ::_exit(1);
    }
    return std::move(*key);
}

}  // namespace vantrel::shell
