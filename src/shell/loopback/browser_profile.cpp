/*
 * Clears the service-worker and HTTP-cache folders out of each profile folder of a Chromium user
 * data folder, and leaves everything alone while a browser holds the profile. Every folder is
 * opened through the listing of its already-open parent rather than by path. Removal is
 * depth-first: entries_of takes a snapshot of a listing, empty_folder removes files and
 * recursively emptied subfolders, and each emptied folder is then removed through its parent's
 * listing. A failure is recorded as a "path: reason" line and the walk goes on, and
 * clean_browser_profile_before_start prints those lines on standard error.
 */
#include "shell/loopback/browser_profile.hpp"

#include <memory>

#include "platform/console.hpp"
#include "platform/folder_listing.hpp"
#include "platform/path.hpp"

namespace vantrel::shell::loopback {
namespace {

using platform::EntryKind;
using platform::Listing;
using platform::ListingSource;

// The name is copied out of the listing entry so that it outlives the next call, which overwrites
// the shared ListedEntry.
struct Entry {
    std::string name;
    EntryKind kind;
};

// Every entry of a listing, read before anything in it is removed.
std::vector<Entry> entries_of(Listing& listing) {
    std::vector<Entry> out;
    platform::ListedEntry entry;
    // An entry that cannot be read (entry_error) is skipped and the loop goes on, while any other
    // step, such as the end of the listing, stops it.
    for (;;) {
        platform::ListStep step = listing.next(entry);
        if (step == platform::ListStep::entry) {
            out.push_back({std::string(entry.name), entry.info.kind});
        } else if (step != platform::ListStep::entry_error) {
            break;
        }
    }
    return out;
}

// Empties the folder `listing` is open on; false when something stays.
bool empty_folder(ListingSource& source, Listing& listing, const std::string& shown,
                  std::vector<std::string>& failures) {
    bool emptied = true;
    for (const Entry& entry : entries_of(listing)) {
        const std::string path = platform::join_path(shown, entry.name);
        if (entry.kind == EntryKind::folder) {
            // The subfolder is opened relative to this listing and not by its joined path, so a
            // link put in its place is not followed.
            auto child = source.open_child(listing, entry.name);
            if (!child) {
                failures.push_back(path + ": " + child.error().text);
                emptied = false;
                continue;
            }
            if (!empty_folder(source, **child, path, failures)) {
                // A subfolder that kept something stays in place and also marks this folder as not
                // emptied, so the failure reaches every ancestor without a second error line.
                emptied = false;
                continue;
            }
            // The child listing is released first, so that no handle of ours is still open on the
            // folder being removed.
            child->reset();
            if (auto removed = listing.remove_empty_folder(entry.name); !removed) {
                failures.push_back(path + ": " + removed.error().text);
                emptied = false;
            }
        } else if (auto removed = listing.remove_file(entry.name); !removed) {
            // Anything that is not a folder, a link included, is removed as a file itself and
            // never through its target.
            failures.push_back(path + ": " + removed.error().text);
            emptied = false;
        }
    }
    return emptied;
}

}  // namespace

ProfileCleaning clean_browser_profile(std::string_view profile) {
    ProfileCleaning result;
    platform::SystemListingSource source;
    auto top = source.open(profile);
    if (!top) return result;  // no profile yet: nothing to clean
    // The lock is checked only once the folder is known to exist. While the profile is in use,
    // in_use is the only thing reported and nothing is listed or removed.
    if (browser_profile_in_use(profile)) {
        result.in_use = true;
        return result;
    }
    const std::string profile_text(profile);
    // Each subfolder of the top is treated as a profile folder ("Default", "Profile 1"). Plain
    // files are skipped, and a subfolder that cannot be opened is passed over without a failure
    // line.
    for (const Entry& folder : entries_of(**top)) {
        if (folder.kind != EntryKind::folder) continue;
        auto profile_folder = source.open_child(**top, folder.name);
        if (!profile_folder) continue;
        const std::string profile_path = platform::join_path(profile_text, folder.name);
        for (const Entry& entry : entries_of(**profile_folder)) {
            // Only the two named folders are removed, and the rest of the profile stays as it is.
            if (entry.name != service_worker_folder && entry.name != http_cache_folder) continue;
            const std::string path = platform::join_path(profile_path, entry.name);
            if (entry.kind != EntryKind::folder) {
                // Not the browser's: a link or a file under that name goes, never its target.
                if (auto removed = (*profile_folder)->remove_file(entry.name); !removed) {
                    result.failures.push_back(path + ": " + removed.error().text);
                } else {
                    result.removed.push_back(path);
                }
                continue;
            }
            auto listing = source.open_child(**profile_folder, entry.name);
            if (!listing) {
                result.failures.push_back(path + ": " + listing.error().text);
                continue;
            }
            // When something under the folder stays, its failures are already listed, and the
            // folder itself is neither removed nor reported as removed.
            if (!empty_folder(source, **listing, path, result.failures)) continue;
            listing->reset();
            if (auto removed = (*profile_folder)->remove_empty_folder(entry.name); !removed) {
                result.failures.push_back(path + ": " + removed.error().text);
            } else {
                result.removed.push_back(path);
            }
        }
    }
    return result;
}

void clean_browser_profile_before_start(const std::filesystem::path& profile) {
    const std::u8string text = profile.u8string();
    // The UTF-8 bytes of the path are copied into a plain string, so the text handed on is UTF-8
    // on every platform.
    const std::string path(text.begin(), text.end());
    ProfileCleaning cleaning = clean_browser_profile(path);
    if (cleaning.in_use) {
        platform::print_err("the browser profile " + path +
                            " is in use by a running browser: its service workers and cache are "
                            "left, the page clears the cache and runs under no service worker");
    }
    for (const std::string& failure : cleaning.failures) {
        platform::print_err("cannot clean the browser profile: " + failure);
    }
}

}  // namespace vantrel::shell::loopback
