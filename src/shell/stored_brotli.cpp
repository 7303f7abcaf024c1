/*
 * Reads a Brotli stream made only of uncompressed meta-blocks without decoding anything. BitReader
 * walks the bytes lowest bit first and keeps a bit position. skip_window_bits passes the stream
 * header. read_stored_brotli then loops over meta-block headers, copying each block's bytes
 * straight from the span into the output until the empty last meta-block ends it.
 */
#include "shell/stored_brotli.hpp"

#include <cstddef>

namespace vantrel::shell {
namespace {

// Reads the stream's bits from the lowest bit of each byte up, as Brotli packs them.
class BitReader {
  public:
    explicit BitReader(std::span<const std::uint8_t> bytes) : bytes_(bytes) {}

    bool read(unsigned count, std::uint32_t& value) {
        value = 0;
        for (unsigned i = 0; i < count; ++i) {
            // Running out of bits fails the read; value then holds only the bits read so far.
            if (bit_ >= bytes_.size() * 8) return false;
            std::uint32_t bit = (bytes_[bit_ / 8] >> (bit_ % 8)) & 1u;
            value |= bit << i;
            ++bit_;
        }
        return true;
    }

    // Skips to the next byte boundary; the skipped bits must be zero.
    bool align() {
        std::uint32_t padding = 0;
        // (8 - bit_ % 8) % 8 bits reach the next boundary: at bit 13 that is 3 bits, at bit 16 it
        // is 0.
        return read((8 - bit_ % 8) % 8, padding) && padding == 0;
    }

    std::size_t byte_position() const { return bit_ / 8; }
    void skip_bytes(std::size_t count) { bit_ += count * 8; }
    std::size_t bytes_left() const { return bytes_.size() - bit_ / 8; }

  private:
    std::span<const std::uint8_t> bytes_;
    std::size_t bit_ = 0;
};

bool skip_window_bits(BitReader& in) {
    std::uint32_t bit = 0;
    if (!in.read(1, bit)) return false;
    if (bit == 0) return true;  // a 16-bit window
    // After a 1 bit come three bits; only when they are all zero does a further three-bit field
    // follow, so the header takes 1, 4 or 7 bits.
    std::uint32_t n = 0;
    if (!in.read(3, n)) return false;
    if (n != 0) return true;
    return in.read(3, n);
}

}  // namespace

std::expected<std::string, std::string> read_stored_brotli(std::span<const std::uint8_t> stream) {
    BitReader in(stream);
    const auto cut_short = std::unexpected(std::string("truncated Brotli stream"));
    if (!skip_window_bits(in)) return cut_short;

    std::string out;
    for (;;) {
        std::uint32_t is_last = 0;
        if (!in.read(1, is_last)) return cut_short;
        if (is_last) {
            std::uint32_t is_last_empty = 0;
            if (!in.read(1, is_last_empty)) return cut_short;
            if (!is_last_empty) {
                return std::unexpected(std::string("the last meta-block is compressed"));
            }
            if (!in.align()) return std::unexpected(std::string("non-zero padding bits"));
            return out;
        }
        std::uint32_t nibbles_code = 0;
        if (!in.read(2, nibbles_code)) return cut_short;
        if (nibbles_code == 3) return std::unexpected(std::string("a metadata meta-block"));
        std::uint32_t length_minus_one = 0;
        // nibbles_code 0, 1 or 2 gives 4, 5 or 6 nibbles, so the length field is 16, 20 or 24
        // bits; at most 16777215, plus one still fits in size_t.
        if (!in.read(4 * (nibbles_code + 4), length_minus_one)) return cut_short;
        std::uint32_t uncompressed = 0;
        if (!in.read(1, uncompressed)) return cut_short;
        if (!uncompressed) return std::unexpected(std::string("a compressed meta-block"));
        if (!in.align()) return std::unexpected(std::string("non-zero padding bits"));
        std::size_t length = std::size_t{length_minus_one} + 1;
        // The block's bytes start at the aligned position and must lie wholly within the span.
        if (length > in.bytes_left()) return cut_short;
        out.append(reinterpret_cast<const char*>(stream.data() + in.byte_position()), length);
        in.skip_bytes(length);
    }
}

}  // namespace vantrel::shell
