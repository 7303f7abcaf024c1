#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace vantrel::platform::windows {

// Bytes of the code page `code_page` (a single-byte or a double-byte one) as
// UTF-16, by MultiByteToWideChar; nothing when the system cannot read that
// code page.
std::optional<std::u16string> read_code_page(std::string_view bytes, unsigned code_page);

}  // namespace vantrel::platform::windows
