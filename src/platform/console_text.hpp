#pragma once

#include <optional>
#include <string>
#include <string_view>

// The text of what a console tool wrote. Windows tools write to a pipe in the
// console's code page (the OEM code page), not in UTF-8; some (wmic among them)
// write UTF-16, with or without a byte-order mark.
namespace vantrel::platform {

// Reads bytes of the code page `code_page` as UTF-16; nothing when that code
// page cannot be read.
using CodePageReader = std::optional<std::u16string> (*)(std::string_view bytes,
                                                         unsigned code_page);

// Output that starts with a UTF-16 byte-order mark, or that reads as UTF-16LE
// without one (utf16le_without_mark), as UTF-16; else output that is valid UTF-8
// as it is; other output read in `code_page` by `read`; all written as UTF-8.
// When `read` gives nothing, each invalid UTF-8 sequence becomes U+FFFD.
std::string console_output_as_utf8(std::string_view bytes, unsigned code_page, CodePageReader read);

// UTF-16LE without a byte-order mark: an even number of bytes, no code unit
// U+0000, and a NUL high byte in at least half of the code units (a tool's
// output is mostly ASCII: figures, blanks, line breaks, names).
bool utf16le_without_mark(std::string_view bytes);

// The code units of UTF-16 bytes, little- or big-endian; an odd last byte
// becomes U+FFFD.
std::u16string utf16_units(std::string_view bytes, bool big_endian);

// UTF-16 as UTF-8, each unpaired surrogate becoming U+FFFD.
std::string utf16_as_utf8(std::u16string_view utf16);

}  // namespace vantrel::platform
