/*
 * Makes the per-run invoke key by hex-encoding 32 bytes from a RandomSource and compares keys
 * without stopping at the first differing byte. invoke_key_or_exit is the start-up form, which
 * hands a random-source failure to end_startup.
 */
#include "shell/invoke_key.hpp"

#include <array>

#include "shell/startup_failure.hpp"

namespace vantrel::shell {

std::expected<std::string, std::string> make_invoke_key(const RandomSource& random) {
    std::array<std::byte, 32> bytes{};
    // A failed fill returns the source's own description unchanged, so no key is ever built from
    // the zeroed array.
    if (auto filled = random(bytes); !filled) return std::unexpected(filled.error());
    static constexpr char digits[] = "0123456789abcdef";
    std::string key;
    key.reserve(bytes.size() * 2);
    for (std::byte b : bytes) {
        auto value = std::to_integer<unsigned>(b);
        // High nibble first, so the byte 0x3a gives "3" and then "a".
        key.push_back(digits[value >> 4]);
        key.push_back(digits[value & 0x0f]);
    }
    return key;
}

bool same_key(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    unsigned char diff = 0;
    for (std::size_t i = 0; i < a.size(); ++i) {
        diff |= static_cast<unsigned char>(a[i] ^ b[i]);
    }
    return diff == 0;
}

std::string invoke_key_or_exit(const RandomSource& random) {
    auto key = make_invoke_key(random);
    if (!key) {
        end_startup("failed to create the invoke key: " + key.error());
    }
    return std::move(*key);
}

}  // namespace vantrel::shell
