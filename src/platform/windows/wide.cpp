/*
 * Converts between UTF-8 and the 16-bit wchar_t text of Windows calls, replacing ill-formed input
 * with U+FFFD, and builds full wide paths. to_wide first makes the UTF-8 valid, then splits code
 * points above U+FFFF into surrogate pairs. from_wide and is_valid_utf16 both walk the text with
 * next_utf16, which joins pairs and flags lone surrogates. to_wide_path picks a base folder by the
 * path's kind and passes it to windows_long_path.
 */
#include "platform/windows/wide.hpp"

#include <windows.h>

#include "platform/windows_long_path.hpp"
#include "support/unicode.hpp"

namespace vantrel::platform::windows {
namespace {

constexpr char32_t kReplacement = 0xFFFD;

bool is_high(char16_t c) {
    return c >= 0xD800 && c <= 0xDBFF;
}
bool is_low(char16_t c) {
    return c >= 0xDC00 && c <= 0xDFFF;
}

// The code point at `pos`, advancing past it; an unpaired surrogate reads as
// U+FFFD and `paired` is false then.
char32_t next_utf16(std::wstring_view text, std::size_t& pos, bool& paired) {
    const auto unit = static_cast<char16_t>(text[pos++]);
    paired = true;
    if (is_high(unit) && pos < text.size() && is_low(static_cast<char16_t>(text[pos]))) {
        const auto low = static_cast<char16_t>(text[pos++]);
        // This reverses to_wide's split: D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = U+1F600.
        return 0x10000 + ((static_cast<char32_t>(unit) - 0xD800) << 10) + (low - 0xDC00);
    }
    // A high surrogate at the end or before a non-low unit, or any stray low one, is unpaired and
    // consumes only its own unit.
    if (is_high(unit) || is_low(unit)) {
        paired = false;
        return kReplacement;
    }
    return unit;
}

// A full path call's answer: `call(size, buffer)` gives the length written, or
// the size needed (terminating NUL included) when the buffer is too small.
template <typename Call>
std::wstring ask_for_path(Call call) {
    std::wstring buffer(MAX_PATH, L'\0');
    for (;;) {
        const DWORD length = call(static_cast<DWORD>(buffer.size()), buffer.data());
        if (length == 0) return {};
        if (length < buffer.size()) {
            buffer.resize(length);
            return buffer;
        }
        // The needed size counts the NUL, so the next call with that size returns a length below
        // it; a path that grows between calls just loops again.
        buffer.resize(length);
    }
}

}  // namespace

std::wstring to_wide(std::string_view utf8) {
    const std::string valid = support::utf8_lossy(utf8);
    std::wstring out;
    out.reserve(valid.size());
    for (std::size_t pos = 0; pos < valid.size();) {
        const char32_t c = support::next_code_point(valid, pos);
        if (c < 0x10000) {
            out.push_back(static_cast<wchar_t>(c));
        } else {
            // For U+1F600, 0xF600 above U+10000 gives high 0xD800 + 0x3D = 0xD83D and low 0xDC00 +
            // 0x200 = 0xDE00.
            out.push_back(static_cast<wchar_t>(0xD800 + ((c - 0x10000) >> 10)));
            out.push_back(static_cast<wchar_t>(0xDC00 + ((c - 0x10000) & 0x3FF)));
        }
    }
    return out;
}

std::string from_wide(std::wstring_view utf16) {
    std::string out;
    out.reserve(utf16.size());
    // Unused here: lone surrogates just become U+FFFD in the output.
    bool paired = true;
    for (std::size_t pos = 0; pos < utf16.size();) {
        support::append_utf8(out, next_utf16(utf16, pos, paired));
    }
    return out;
}

bool is_valid_utf16(std::wstring_view utf16) {
    bool paired = true;
    for (std::size_t pos = 0; pos < utf16.size();) {
        next_utf16(utf16, pos, paired);
        if (!paired) return false;
    }
    return true;
}

std::wstring to_wide_path(std::string_view path) {
    std::wstring base;
    // Relative and rooted paths resolve against the process's current folder; other kinds keep an
    // empty base.
    switch (windows_path_kind(path)) {
        case WindowsPathKind::relative:
        case WindowsPathKind::rooted:
            base = ask_for_path(
                [](DWORD size, wchar_t* out) { return ::GetCurrentDirectoryW(size, out); });
            break;
        case WindowsPathKind::drive_relative: {
            // "X:" alone is that drive's current folder (the process keeps one
            // per drive), or its root.
            const wchar_t drive[] = {static_cast<wchar_t>(path[0]), L':', L'\0'};
            base = ask_for_path([&drive](DWORD size, wchar_t* out) {
                return ::GetFullPathNameW(drive, size, out, nullptr);
            });
            break;
        }
        default:
            break;
    }
    // The base is empty when none was asked for or the call failed.
    return to_wide(windows_long_path(path, from_wide(base)));
}

}  // namespace vantrel::platform::windows
