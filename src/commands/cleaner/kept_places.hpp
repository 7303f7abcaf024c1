#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/folder_listing.hpp"
#include "walk/folder_walk.hpp"

// What the application-cache walks leave alone whatever the cleaning filter
// says of it. The two application-data folders hold the live databases of
// browsers and Electron applications (local storage, IndexedDB, extension
// storage, the system's web cache) and our own window's profile: a ".log" there
// is a database's write-ahead log, and a folder named "...Cache" can hold a
// database, so neither a suffix nor a path word makes such a file junk.
namespace vantrel::commands::cleaner {

// Whether `folder` holds a LevelDB database: a file named "CURRENT" beside a
// "MANIFEST-*" file. Everything inside such a folder belongs to the database.
bool holds_leveldb(platform::ListingSource& source, const walk::Folder& folder);

// Whether `folder` holds an ESE database: its checkpoint file ("*.chk") beside
// its reserve logs ("*.jrs"), as in the system's WebCache folder.
bool holds_ese_database(platform::ListingSource& source, const walk::Folder& folder);

// Whether `name` (letter case aside) has the extension of an ESE database's own
// files: the database (".edb", ".dat"), its transaction logs (".log"), its
// checkpoint (".chk"), its reserve logs (".jrs") and its flush map (".jfm").
bool is_ese_file_name(std::string_view name);

// One walk's view of those places. The walk asks it about each folder entry
// before entering it and about each file entry the cleaning filter selects.
// What it learns of a folder (whether it holds a database) is asked of the
// file system at most once per folder, and only when an entry needs it: a
// metadata request for "CURRENT" where the walk meets a sub-folder or a
// selected file, and a second listing only where "CURRENT" is there or an ESE
// file name is selected.
class KeptPlaces {
  public:
    // Reads where our own data folder is now.
    explicit KeptPlaces(platform::ListingSource& source);

    // False for our own data folder and for any folder inside a LevelDB
    // database's folder: nothing below them is listed or deleted.
    bool may_enter(const walk::Entry& folder_entry);

    // True for a file in a LevelDB database's folder and for an ESE database's
    // own file.
    bool keeps(const walk::Entry& file_entry);

  private:
    enum class Known : std::uint8_t { unknown, no, yes };
    struct FolderFacts {
        Known leveldb = Known::unknown;
        Known ese = Known::unknown;
    };

    // The facts of the folder whose listing holds `entry`.
    FolderFacts& facts_of(const walk::Entry& entry);
    bool in_leveldb_folder(const walk::Entry& entry, FolderFacts& facts);
    bool is_own_data_folder(const walk::Entry& folder_entry) const;

    platform::ListingSource& source_;
    // One per open folder of the walk, root first. A folder's facts follow
    // from the entries' depths alone: the walk reaches a folder's entries only
    // through that folder's own entry in its parent, so a folder entry at a
    // depth ends the facts of every folder at that depth and below.
    std::vector<FolderFacts> facts_;
    std::optional<std::string> own_folder_;  // compared as same_place() compares
    std::string own_name_;                   // its last name
};

}  // namespace vantrel::commands::cleaner
