#pragma once

#include <cstdint>
#include <span>

// The Unicode tables generated at build time (codegen/unicode_tables) from
// the build machine's ICU. Every list is sorted by code point.
namespace vantrel::support::unicode_data {

struct CodePointRange {
    char32_t first;
    char32_t last;  // inclusive
};

// A code point whose full lower-case form is not itself: `length` code points
// of lower_pool() from `offset`.
struct LowerMapping {
    char32_t code_point;
    std::uint32_t offset;
    std::uint32_t length;
};

std::span<const CodePointRange> white_space();
std::span<const CodePointRange> alphabetic();
std::span<const CodePointRange> numeric();  // general category Nd, Nl or No
std::span<const CodePointRange> cased();
std::span<const CodePointRange> case_ignorable();
std::span<const LowerMapping> lower_mappings();
std::span<const char32_t> lower_pool();

}  // namespace vantrel::support::unicode_data
