#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace vantrel::shell {

// Text that a page or request chose, made safe for one diagnostic line: cut to
// at most `limit` bytes (at a character boundary, with "..." after it) and
// written as a JSON string, so a line end or control character cannot forge
// another line.
std::string quoted_for_log(std::string_view text, std::size_t limit = 200);

}  // namespace vantrel::shell
