/*
 * Forces the version and variant bits, then writes each byte as two hex digits, with hyphens
 * before bytes 4, 6, 8 and 10.
 */
#include "support/uuid.hpp"

namespace vantrel::support {

std::string uuid_v4_text(std::array<std::byte, 16> random) {
    // The 13th hex digit is then always 4; the variant bits make the 17th one of 8, 9, a or b.
    random[6] = (random[6] & std::byte{0x0F}) | std::byte{0x40};  // version 4
    random[8] = (random[8] & std::byte{0x3F}) | std::byte{0x80};  // RFC 4122 variant
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string text;
    text.reserve(36);
    for (std::size_t i = 0; i < random.size(); ++i) {
        if (i == 4 || i == 6 || i == 8 || i == 10) text.push_back('-');
        const auto byte = std::to_integer<unsigned>(random[i]);
        text.push_back(kDigits[byte >> 4]);
        text.push_back(kDigits[byte & 0x0F]);
    }
    return text;
}

}  // namespace vantrel::support
