#include "platform/remove_beneath.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/posix/handle.hpp"
#include "platform/sys_error.hpp"

namespace vantrel::platform {
namespace {

using posix::Fd;

// A folder held only to open, read and remove entries relative to it: O_PATH
// needs no read permission (search permission is enough, as for a path), and
// O_DIRECTORY refuses anything else before a device could be opened.
#ifdef O_PATH
constexpr int kFolderFlags = O_PATH | O_DIRECTORY | O_CLOEXEC;
#else
constexpr int kFolderFlags = O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NONBLOCK;
#endif

std::unexpected<RemovalFailure> failure(RemovalStep step, std::string text) {
    return std::unexpected(RemovalFailure{step, std::move(text)});
}

std::unexpected<RemovalFailure> failure(RemovalStep step, int error) {
    return failure(step, system_error_text(error));
}

// The folder `name` of `parent`, never through a link: a link there is a
// removal failure of its own, any other refusal the metadata failure a path
// lookup would have given.
std::expected<Fd, RemovalFailure> open_folder_in(const Fd& parent, const std::string& name) {
    Fd folder(::openat(parent.get(), name.c_str(), kFolderFlags | O_NOFOLLOW));
    if (folder.valid()) return folder;
    const int error = errno;
    struct stat info {};
    if (::fstatat(parent.get(), name.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0 &&
        S_ISLNK(info.st_mode)) {
        return failure(RemovalStep::removal, link_on_path_text(name));
    }
    return failure(RemovalStep::metadata, error);
}

}  // namespace

std::expected<std::uint64_t, RemovalFailure> remove_file_beneath(
    std::string_view path, std::optional<std::string_view> home) {
    if (path.find('\0') != std::string_view::npos) {
        return failure(RemovalStep::metadata, std::string(kNulInPathMessage));
    }
    const PathSteps steps = path_steps(path, home, PathStyle::posix);

    // The base alone is opened by its text, links followed.
    const std::string base = steps.base.empty() ? "." : std::string(steps.base);
    Fd folder(::open(base.c_str(), kFolderFlags));
    if (!folder.valid()) return failure(RemovalStep::metadata, errno);
    for (std::string_view step : steps.folders) {
        auto next = open_folder_in(folder, std::string(step));
        if (!next) return std::unexpected(std::move(next.error()));
        folder = std::move(*next);
    }

    const std::string name(steps.name);
    // The size follows a last link to its target; the removal takes the link.
    struct stat info {};
    if (::fstatat(folder.get(), name.c_str(), &info, 0) != 0) {
        return failure(RemovalStep::metadata, errno);
    }
    // A folder, and a link to one (a folder entry on Windows, which file
    // deletion refuses), stays.
    if (S_ISDIR(info.st_mode)) return failure(RemovalStep::removal, EISDIR);
    if (::unlinkat(folder.get(), name.c_str(), 0) != 0) return failure(RemovalStep::removal, errno);
    return static_cast<std::uint64_t>(info.st_size);
}

}  // namespace vantrel::platform
