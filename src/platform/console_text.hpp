#pragma once

#include <optional>
#include <string>
#include <string_view>

// The text of what a console tool wrote. Windows tools write to a pipe in the
// console's code page (the OEM code page), not in UTF-8.
namespace vantrel::platform {

// Reads bytes of the code page `code_page` as UTF-16; nothing when that code
// page cannot be read.
using CodePageReader = std::optional<std::u16string> (*)(std::string_view bytes,
                                                         unsigned code_page);

// Output that is valid UTF-8 as it is; other output read in `code_page` by
// `read` and written as UTF-8. When `read` gives nothing, each invalid UTF-8
// sequence becomes U+FFFD.
std::string console_output_as_utf8(std::string_view bytes, unsigned code_page, CodePageReader read);

// UTF-16 as UTF-8, each unpaired surrogate becoming U+FFFD.
std::string utf16_as_utf8(std::u16string_view utf16);

}  // namespace vantrel::platform
