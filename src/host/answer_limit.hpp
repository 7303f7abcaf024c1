#pragma once

#include <cstddef>
#include <string>

// How large a call's answer may be. The shell rejects an answer that passes the
// limit when it writes it; a command that gathers records without bound counts
// their text as it goes and gives up with the same text once it is passed.
namespace vantrel::host {

// No page takes an answer of more than this many bytes of JSON text: a page
// holds it as one string, and Chromium's strings end at 2^29 - 24 characters
// (WebKit's go further). A bigger answer rejects its call instead.
inline constexpr std::size_t max_answer_bytes = (std::size_t{1} << 29) - 1024;

// The failure text of an answer over `max_bytes`.
std::string answer_too_large_text(std::size_t max_bytes);

}  // namespace vantrel::host
