#pragma once

#include <windows.h>

#include <cstddef>
#include <expected>
#include <mutex>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

// The UTF-16 names behind the UTF-8 names a Windows listing hands out. A name
// that is not valid UTF-16 (an unpaired surrogate) reads as U+FFFD in UTF-8, so
// its text no longer names it, and may equal another entry's text (a real
// U+FFFD, or another lone surrogate). The listing keeps the system's own form
// of every name whose text holds U+FFFD, and opens and deletes by that form.
// A walk that reads ahead opens sub-folders on other threads while the
// listing goes on reading, so the table takes a lock of its own.
namespace vantrel::platform::windows {

class ListedNames {
  public:
    // An entry read from the system, in listing order: `text` is `wide` as UTF-8.
    void read(std::string_view text, std::wstring_view wide);

    // The listing hands out its next entry read (in the same order), `text` its
    // name; the name that is handed out last is the one a walk acts on.
    void handed_out(std::string_view text);

    // The system's name behind `text`: the entry handed out last when its text
    // is `text`, else the one entry read whose text it is. A text that two or
    // more entries share, none of them the last one handed out, names none for
    // certain: ERROR_INVALID_NAME, so nothing is ever opened in its place.
    std::expected<std::wstring, DWORD> wide_name(std::string_view text) const;

  private:
    static constexpr std::size_t kNone = static_cast<std::size_t>(-1);

    mutable std::mutex lock_;

    std::vector<std::pair<std::string, std::wstring>> kept_;  // texts holding U+FFFD
    std::size_t next_handed_ = 0;  // index in kept_ of the next such entry handed out
    std::size_t last_ = kNone;     // index in kept_ of the last one handed out
};

}  // namespace vantrel::platform::windows
