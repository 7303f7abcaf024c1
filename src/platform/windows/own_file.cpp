/*
 * Reads, checks and replaces small files the program keeps for itself. read_own_file opens the
 * entry itself without following links, refuses anything but a plain disk file owned by the
 * process' user or its token owner, checks the size, then reads through
 * own_file_parts::read_at_most. replace_own_file writes the whole content under a new temporary
 * name beside the target, renames it over the target, and deletes the temporary on any failure.
 * check_own_folder only refuses an embedded NUL.
 */
#include "platform/own_file.hpp"

#include <windows.h>
// windows.h first
#include <aclapi.h>

#include <cstddef>
#include <vector>

#include "platform/own_file_parts.hpp"
#include "platform/sys_error.hpp"
#include "platform/windows/file_info.hpp"
#include "platform/windows/handle.hpp"
#include "platform/windows/open_file.hpp"
#include "platform/windows/wide.hpp"

namespace vantrel::platform {
namespace {

std::string last_error_text() {
    return system_error_text(static_cast<int>(::GetLastError()));
}

// The SID that a token information class of the process' token names
// (TokenUser or TokenOwner), in a buffer of its own.
std::vector<std::byte> token_sid(TOKEN_INFORMATION_CLASS kind) {
    HANDLE raw = nullptr;
    // Any failure yields an empty buffer, which owned_by_this_user treats as no match.
    if (!::OpenProcessToken(::GetCurrentProcess(), TOKEN_QUERY, &raw)) return {};
    windows::Handle token(raw);
    DWORD size = 0;
    ::GetTokenInformation(token.get(), kind, nullptr, 0, &size);
    std::vector<std::byte> buffer(size);
    // A size of 0 means the size query itself failed.
    if (size == 0 || !::GetTokenInformation(token.get(), kind, buffer.data(), size, &size)) {
        return {};
    }
    // The SID points into buffer, so it is copied into out before buffer goes away.
    PSID sid = kind == TokenUser ? reinterpret_cast<TOKEN_USER*>(buffer.data())->User.Sid
                                 : reinterpret_cast<TOKEN_OWNER*>(buffer.data())->Owner;
    std::vector<std::byte> out(::GetLengthSid(sid));
    if (!::CopySid(static_cast<DWORD>(out.size()), out.data(), sid)) return {};
    return out;
}

// True when the open file's owner is the process' user, or the owner the
// process gives what it creates (an elevated process' files belong to the
// Administrators group).
bool owned_by_this_user(HANDLE file) {
    PSID owner = nullptr;
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    // owner points into descriptor, so LocalFree waits until the comparisons below are done.
    if (::GetSecurityInfo(file, SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION, &owner, nullptr,
                          nullptr, nullptr, &descriptor) != ERROR_SUCCESS) {
        return false;
    }
    bool ours = false;
    // Either the user or the token owner is enough; the token is opened again for each kind.
    for (TOKEN_INFORMATION_CLASS kind : {TokenUser, TokenOwner}) {
        auto sid = token_sid(kind);
        if (!sid.empty() && owner && ::EqualSid(owner, sid.data())) ours = true;
    }
    ::LocalFree(descriptor);
    return ours;
}

}  // namespace

std::expected<std::string, std::string> read_own_file(std::string_view path,
                                                      std::size_t max_bytes) {
    if (windows::holds_nul(path)) return std::unexpected(std::string(kNulInPathMessage));
    // The reparse point itself is opened, never what it names; a folder cannot
    // be opened without backup semantics, and no open of a file waits.
    windows::Handle file(::CreateFileW(windows::to_wide(path).c_str(), GENERIC_READ,
                                       FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                       nullptr, OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT,
                                       nullptr));
    if (!file.valid()) return std::unexpected(last_error_text());
    // Pipes, consoles and other devices are refused before any read could wait on them.
    if (::GetFileType(file.get()) != FILE_TYPE_DISK) {
        return std::unexpected(std::string("not a regular file"));
    }
    BY_HANDLE_FILE_INFORMATION info{};
    if (!::GetFileInformationByHandle(file.get(), &info)) return std::unexpected(last_error_text());
    // As the reparse point itself was opened, a link shows FILE_ATTRIBUTE_REPARSE_POINT here and
    // is refused.
    if ((info.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) != 0) {
        return std::unexpected(std::string("not a regular file"));
    }
    if (!owned_by_this_user(file.get())) {
        return std::unexpected(std::string(own_file_parts::another_owner));
    }
    // The stated size is checked before anything is read, so an oversized file fails with
    // too_large.
    if (windows::combine(info.nFileSizeHigh, info.nFileSizeLow) > max_bytes) {
        return std::unexpected(std::string(own_file_parts::too_large));
    }
    return own_file_parts::read_at_most(
        max_bytes, [&](char* buffer, std::size_t wanted) -> std::expected<std::size_t, std::string> {
            auto got = windows::read_some(file.get(), buffer, static_cast<DWORD>(wanted));
            if (!got) return std::unexpected(system_error_text(static_cast<int>(got.error())));
            return *got;
        });
}

// No other check is made; any folder without a NUL is accepted.
std::expected<void, std::string> check_own_folder(std::string_view folder) {
    if (windows::holds_nul(folder)) return std::unexpected(std::string(kNulInPathMessage));
    return {};
}

std::expected<void, std::string> replace_own_file(std::string_view path,
                                                  std::string_view content) {
    if (windows::holds_nul(path)) return std::unexpected(std::string(kNulInPathMessage));
    const std::wstring target = windows::to_wide(path);
    auto suffix = own_file_parts::temporary_suffix();
    if (!suffix) return std::unexpected(suffix.error());
    // The temporary sits beside the target, so the move below is a rename within one folder.
    const std::wstring temporary = target + windows::to_wide(*suffix);
    // CREATE_NEW fails if the temporary name already exists, and sharing 0 keeps other openers out
    // while it is written.
    windows::Handle file(::CreateFileW(temporary.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                       FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file.valid()) return std::unexpected(last_error_text());
    DWORD wrote = 0;
    // The write counts as done only when every byte went in one call.
    bool written = ::WriteFile(file.get(), content.data(), static_cast<DWORD>(content.size()),
                               &wrote, nullptr) &&
                   wrote == content.size();
    // The error is taken before the handle closes, so closing cannot change it.
    DWORD error = written ? 0 : ::GetLastError();
    // The file is closed before the rename, which needs the temporary free of this handle.
    file.reset();
    // A rename replaces the name's entry: a link there is replaced itself.
    if (error == 0 && !::MoveFileExW(temporary.c_str(), target.c_str(), MOVEFILE_REPLACE_EXISTING)) {
        error = ::GetLastError();
    }
    // On a write or rename failure, the temporary is removed and the first error is reported.
    if (error != 0) {
        ::DeleteFileW(temporary.c_str());
        return std::unexpected(system_error_text(static_cast<int>(error)));
    }
    return {};
}

}  // namespace vantrel::platform
