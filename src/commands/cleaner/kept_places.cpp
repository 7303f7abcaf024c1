#include "commands/cleaner/kept_places.hpp"

#include <algorithm>
#include <array>

#include "host/identity.hpp"
#include "platform/path.hpp"
#include "platform/places.hpp"
#include "support/unicode.hpp"

namespace vantrel::commands::cleaner {
namespace {

using platform::EntryKind;

constexpr std::string_view kLevelDbCurrent = "CURRENT";
constexpr std::string_view kLevelDbManifest = "MANIFEST-";

constexpr std::array<std::string_view, 6> kEseExtensions{".edb", ".dat", ".log",
                                                         ".chk", ".jrs", ".jfm"};

bool ends_with_ignoring_ascii_case(std::string_view name, std::string_view suffix) {
    return name.size() >= suffix.size() &&
           support::equals_ignoring_ascii_case(name.substr(name.size() - suffix.size()), suffix);
}

// A second listing of a folder the walk has reached: relative to the listing
// that yielded it where the walk still has that one (never through a link),
// otherwise by its path.
std::expected<std::unique_ptr<platform::Listing>, platform::ListingError> list_again(
    platform::ListingSource& source, const walk::Folder& folder) {
    if (folder.parent != nullptr) return source.open_child(*folder.parent, folder.name);
    return source.open(folder.native);
}

// Whether the folder's listing names a file for which `wanted` holds; a
// folder that cannot be listed names none.
template <class Wanted>
bool lists_file(platform::ListingSource& source, const walk::Folder& folder, Wanted wanted) {
    auto listing = list_again(source, folder);
    if (!listing) return false;
    platform::ListedEntry entry;
    for (;;) {
        const platform::ListStep step = (*listing)->next(entry);
        if (step == platform::ListStep::entry_error) continue;
        if (step != platform::ListStep::entry) return false;
        if (entry.info.kind != EntryKind::folder && wanted(entry.name)) return true;
    }
}

bool is_separator(char c) {
    return platform::ends_with_separator(std::string_view(&c, 1));
}

// A path as two texts naming the same place compare: each run of separators
// as the platform's one separator, and no separator at the end.
std::string comparable(std::string_view path) {
    std::string out;
    out.reserve(path.size());
    for (char c : path) {
        if (!is_separator(c)) {
            out.push_back(c);
        } else if (out.empty() || out.back() != platform::path_separator()) {
            out.push_back(platform::path_separator());
        }
    }
    if (out.size() > 1 && out.back() == platform::path_separator()) out.pop_back();
    return out;
}

}  // namespace

bool holds_leveldb(platform::ListingSource& source, const walk::Folder& folder) {
    // One metadata request settles it for nearly every folder; only a folder
    // that has a "CURRENT" is listed again.
    const auto current = source.root_metadata(platform::join_path(folder.native, kLevelDbCurrent));
    if (!current || current->kind != EntryKind::file) return false;
    return lists_file(source, folder,
                      [](std::string_view name) { return name.starts_with(kLevelDbManifest); });
}

bool holds_ese_database(platform::ListingSource& source, const walk::Folder& folder) {
    bool checkpoint = false;
    bool reserve_log = false;
    return lists_file(source, folder, [&](std::string_view name) {
        checkpoint = checkpoint || ends_with_ignoring_ascii_case(name, ".chk");
        reserve_log = reserve_log || ends_with_ignoring_ascii_case(name, ".jrs");
        return checkpoint && reserve_log;
    });
}

bool is_ese_file_name(std::string_view name) {
    return std::ranges::any_of(kEseExtensions, [&](std::string_view extension) {
        return ends_with_ignoring_ascii_case(name, extension);
    });
}

KeptPlaces::KeptPlaces(platform::ListingSource& source)
    : source_(source), own_name_(host::app_identifier) {
    if (auto own = platform::app_data_folder(own_name_)) own_folder_ = comparable(*own);
}

bool KeptPlaces::may_enter(const walk::Entry& folder_entry) {
    FolderFacts& facts = facts_of(folder_entry);
    if (is_own_data_folder(folder_entry)) return false;
    return !in_leveldb_folder(folder_entry, facts);
}

bool KeptPlaces::keeps(const walk::Entry& file_entry) {
    FolderFacts& facts = facts_of(file_entry);
    if (in_leveldb_folder(file_entry, facts)) return true;
    if (!is_ese_file_name(file_entry.name)) return false;
    if (facts.ese == Known::unknown) {
        facts.ese = holds_ese_database(source_, file_entry.folder) ? Known::yes : Known::no;
    }
    return facts.ese == Known::yes;
}

KeptPlaces::FolderFacts& KeptPlaces::facts_of(const walk::Entry& entry) {
    facts_.resize(entry.folder.depth + 1);
    return facts_.back();
}

bool KeptPlaces::in_leveldb_folder(const walk::Entry& entry, FolderFacts& facts) {
    if (facts.leveldb == Known::unknown) {
        facts.leveldb = holds_leveldb(source_, entry.folder) ? Known::yes : Known::no;
    }
    return facts.leveldb == Known::yes;
}

bool KeptPlaces::is_own_data_folder(const walk::Entry& folder_entry) const {
    if (!own_folder_ || folder_entry.name != own_name_) return false;
    return comparable(folder_entry.path_native()) == *own_folder_;
}

}  // namespace vantrel::commands::cleaner
