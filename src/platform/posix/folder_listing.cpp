#include "platform/folder_listing.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

#include "platform/posix/file_info.hpp"
#include "platform/stored_entries.hpp"
#include "platform/sys_error.hpp"

namespace vantrel::platform {
namespace {

constexpr int kFolderFlags = O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NONBLOCK;

bool is_dot_or_dot_dot(const char* name) {
    return name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0'));
}

class PosixListing final : public Listing {
  public:
    // `parent` is the listing this folder was opened from (null for a root);
    // `name` its name there, or the whole path for a root. The walk keeps the
    // parent alive while the child exists.
    PosixListing(DIR* dir, const struct stat& identity, PosixListing* parent, std::string name)
        : dir_(dir),
          device_(identity.st_dev),
          inode_(identity.st_ino),
          parent_(parent),
          name_(std::move(name)) {}

    ~PosixListing() override {
        hand_descriptor_to_parent();
        if (dir_ != nullptr) ::closedir(dir_);
        if (regained_fd_ >= 0) ::close(regained_fd_);
    }

    ListStep next(ListedEntry& out) override {
        if (dir_ == nullptr) return stored_.next(out);
        for (;;) {
            errno = 0;
            const dirent* found = ::readdir(dir_);
            if (found == nullptr) return errno == 0 ? ListStep::end : ListStep::read_failed;
            if (is_dot_or_dot_dot(found->d_name)) continue;
            struct stat info {};
            if (::fstatat(::dirfd(dir_), found->d_name, &info, AT_SYMLINK_NOFOLLOW) != 0) {
                return ListStep::entry_error;
            }
            out.name = found->d_name;
            out.info = posix::metadata_from_stat(info);
            return ListStep::entry;
        }
    }

    void release() override {
        // A root keeps its descriptor: everything below is reached from it.
        if (dir_ == nullptr || parent_ == nullptr) return;
        stored_.take_rest([this](ListedEntry& entry) { return next(entry); });
        ::closedir(dir_);
        dir_ = nullptr;
    }

    std::expected<void, ListingError> remove_file(std::string_view name) override {
        return remove_entry(name, 0);
    }

    std::expected<void, ListingError> remove_empty_folder(std::string_view name) override {
        // rmdir refuses a link, to a folder or not, with ENOTDIR.
        return remove_entry(name, AT_REMOVEDIR);
    }

    // A descriptor of this folder for openat: its own while open; after
    // release() a fresh one, reached name by name from the nearest ancestor
    // still open (the root at worst, which never lets go of its own), never
    // through a link, each folder on the way checked to be the one that was
    // listed. The caller closes it when `owned` is true. -1 with errno when
    // the folder cannot be reached: ENOENT when a folder on the way is not the
    // one listed any more (moved away, and something else put in its place).
    int descriptor(bool& owned) {
        owned = false;
        if (dir_ != nullptr) return ::dirfd(dir_);
        if (regained_fd_ >= 0) return regained_fd_;
        std::vector<PosixListing*> chain;  // released folders, deepest first
        PosixListing* held = this;
        while (held != nullptr && held->dir_ == nullptr && held->regained_fd_ < 0) {
            chain.push_back(held);
            held = held->parent_;
        }
        if (held == nullptr) {
            // Only a root has no parent, and a root is never released.
            errno = ENOENT;
            return -1;
        }
        int fd = held->dir_ != nullptr ? ::dirfd(held->dir_) : held->regained_fd_;
        bool fd_owned = false;
        for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
            const PosixListing* step = *it;
            const int opened = ::openat(fd, step->name_.c_str(), kFolderFlags | O_NOFOLLOW);
            const int error = opened < 0 ? errno : (step->is_folder_of(opened) ? 0 : ENOENT);
            if (fd_owned) ::close(fd);
            if (error != 0) {
                if (opened >= 0) ::close(opened);
                errno = error;
                return -1;
            }
            fd = opened;
            fd_owned = true;
        }
        owned = fd_owned;
        return fd;
    }

  private:
    // A walk that climbs back out of a deep tree asks a released parent for its
    // folder once per child (removing it, or opening the next one). Reaching it
    // name by name from the nearest open ancestor each time would cost the
    // tree's depth every time; the child that ends hands the parent its own
    // ".." instead, when that is the very folder the parent listed (same device
    // and inode), which is what an open descriptor would have kept. At most one
    // such descriptor is held per released listing, and only by the deepest
    // released listing that has no open child, so the bound on open
    // descriptors grows by one.
    void hand_descriptor_to_parent() {
        const int own = dir_ != nullptr ? ::dirfd(dir_) : regained_fd_;
        if (parent_ == nullptr || own < 0 || parent_->dir_ != nullptr ||
            parent_->regained_fd_ >= 0) {
            return;
        }
        const int fd = ::openat(own, "..", kFolderFlags | O_NOFOLLOW);
        if (fd < 0) return;
        if (parent_->is_folder_of(fd)) {
            parent_->regained_fd_ = fd;
        } else {
            ::close(fd);
        }
    }

    // Whether `fd` is open on the folder this listing was opened on.
    bool is_folder_of(int fd) const {
        struct stat info {};
        return ::fstat(fd, &info) == 0 && info.st_dev == device_ && info.st_ino == inode_;
    }

    std::expected<void, ListingError> remove_entry(std::string_view name, int flags) {
        if (name.find('\0') != std::string_view::npos) {
            return std::unexpected(std::string(kNulInPathMessage));
        }
        // A name with a separator would be resolved as a path, through links.
        if (name.empty() || name.find('/') != std::string_view::npos) {
            return std::unexpected(listing_error(EINVAL));
        }
        const std::string owned(name);
        bool fd_owned = false;
        const int fd = descriptor(fd_owned);
        if (fd < 0) return std::unexpected(listing_error(errno));
        int error = 0;
        if (flags == 0 && is_link_to_folder(fd, owned.c_str())) {
            // A link to a folder is a folder entry on Windows, which file
            // deletion refuses: it stays here too.
            error = EISDIR;
        } else if (::unlinkat(fd, owned.c_str(), flags) != 0) {
            // Without AT_REMOVEDIR unlinkat removes a link itself and refuses a
            // folder (EISDIR).
            error = errno;
        }
        if (fd_owned) ::close(fd);
        if (error != 0) return std::unexpected(listing_error(error));
        return {};
    }

    static bool is_link_to_folder(int fd, const char* name) {
        struct stat info {};
        if (::fstatat(fd, name, &info, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISLNK(info.st_mode)) {
            return false;
        }
        return ::fstatat(fd, name, &info, 0) == 0 && S_ISDIR(info.st_mode);
    }

    DIR* dir_;
    int regained_fd_ = -1;  // after release(): the folder again, from a child's ".."
    dev_t device_ = 0;
    ino_t inode_ = 0;
    PosixListing* parent_;
    std::string name_;
    StoredEntries stored_;
};

std::expected<std::unique_ptr<Listing>, ListingError> listing_from_fd(int fd, PosixListing* parent,
                                                                      std::string name) {
    struct stat identity {};
    DIR* dir = ::fstat(fd, &identity) == 0 ? ::fdopendir(fd) : nullptr;
    if (dir == nullptr) {
        const int error = errno;
        ::close(fd);
        return std::unexpected(listing_error(error));
    }
    return std::make_unique<PosixListing>(dir, identity, parent, std::move(name));
}

}  // namespace

ListingError listing_error(int code) {
    const bool out_of_resources = code == EMFILE || code == ENFILE || code == ENOMEM;
    return {system_error_text(code), out_of_resources};
}

std::expected<std::unique_ptr<Listing>, ListingError> SystemListingSource::open(
    std::string_view path) {
    if (path.find('\0') != std::string_view::npos) {
        return std::unexpected(std::string(kNulInPathMessage));
    }
    std::string owned(path);
    // O_DIRECTORY refuses anything but a folder before a device or pipe could
    // block the open; O_NONBLOCK is a second guard.
    const int fd = ::open(owned.c_str(), kFolderFlags);
    if (fd < 0) return std::unexpected(listing_error(errno));
    return listing_from_fd(fd, nullptr, std::move(owned));
}

std::expected<std::unique_ptr<Listing>, ListingError> SystemListingSource::open_child(
    Listing& parent, std::string_view name) {
    if (name.find('\0') != std::string_view::npos) {
        return std::unexpected(std::string(kNulInPathMessage));
    }
    // Every listing of this source is a PosixListing.
    auto& folder = static_cast<PosixListing&>(parent);
    bool owned = false;
    const int parent_fd = folder.descriptor(owned);
    if (parent_fd < 0) return std::unexpected(listing_error(errno));
    std::string child(name);
    const int fd = ::openat(parent_fd, child.c_str(), kFolderFlags | O_NOFOLLOW);
    const int error = errno;
    if (owned) ::close(parent_fd);
    if (fd < 0) return std::unexpected(listing_error(error));
    return listing_from_fd(fd, &folder, std::move(child));
}

}  // namespace vantrel::platform
