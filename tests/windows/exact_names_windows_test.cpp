// A name as the Windows listing gives it is the name that is opened, deleted
// and reported: folders named "x." and "x " beside "x" (which the system's path
// normalisation would all take for "x"), and a name that is not valid UTF-16
// (an unpaired surrogate), whose text shows U+FFFD and may equal another
// entry's text, through the real dispatcher and the listing itself.
#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "known_digests.hpp"
#include "platform/folder_listing.hpp"
#include "platform/windows/listed_names.hpp"
#include "platform/windows/wide.hpp"
#include "recording_window.hpp"
#include "scoped_env.hpp"
#include "temp_folder.hpp"
#include "verbatim_tree.hpp"

namespace vantrel {
namespace {

namespace fs = std::filesystem;
using platform::windows::from_wide;
using platform::windows::to_wide;
using shell::Json;
using testing::kAbcDigest;
using testing::kADigest;
using testing::kEmptyDigest;

const std::string kReplacement = "\xEF\xBF\xBD";

using SizeByPath = std::multimap<std::string, std::uint64_t>;

// TEMP pointed at "temp" in a fresh folder, which every test fills with the
// system's calls in the verbatim form; APPDATA and LOCALAPPDATA at missing
// folders beside it, so the cleaning scan walks nothing else.
class WindowsExactNames : public ::testing::Test {
  protected:
    void SetUp() override {
        temp_ = from_wide(folder_.path().wstring()).substr(4) + "\\temp";
        ASSERT_TRUE(testing::make_folder(to_wide(temp_)));
        const std::string root = temp_.substr(0, temp_.rfind('\\'));
        env_.push_back(std::make_unique<testing::ScopedEnv>("TEMP", temp_));
        env_.push_back(std::make_unique<testing::ScopedEnv>("APPDATA", root + "\\roaming"));
        env_.push_back(std::make_unique<testing::ScopedEnv>("LOCALAPPDATA", root + "\\local"));
    }

    std::wstring at(std::wstring_view relative) const {
        return to_wide(temp_) + L"\\" + std::wstring(relative);
    }

    // The "temp" records of a cleaning scan below the fixture.
    SizeByPath scanned_temp_files() {
        auto reply = testing::invoke(window, "scan_for_cleaning_cmd");
        EXPECT_TRUE(reply.success) << reply.value.dump();
        SizeByPath found;
        for (const Json& file : reply.value["files"]) {
            const std::string path = file["path"];
            if (file["category"] == "temp" && path.starts_with(temp_)) {
                found.emplace(path, file["size"].get<std::uint64_t>());
            }
        }
        return found;
    }

    void expect_clean(std::uint32_t files, std::uint64_t bytes) {
        auto reply = testing::invoke(window, "clean_temp_files_cmd");
        ASSERT_TRUE(reply.success) << reply.value.dump();
        EXPECT_EQ(reply.value["files_deleted"], files);
        EXPECT_EQ(reply.value["space_freed"], bytes);
        EXPECT_EQ(testing::names_in(to_wide(temp_)), std::vector<std::wstring>{});
    }

    testing::WindowsTempFolder folder_{
        L"vantrel-names-", fs::path(testing::verbatim(fs::temp_directory_path().wstring()))};
    std::string temp_;
    std::vector<std::unique_ptr<testing::ScopedEnv>> env_;
    std::shared_ptr<testing::RecordingWindow> window = std::make_shared<testing::RecordingWindow>();
};

TEST_F(WindowsExactNames, FoldersEndingWithADotOrABlankAreNotTakenForThePlainName) {
    struct Fixture {
        const wchar_t* folder;
        const wchar_t* file;
        std::uint64_t size;
        const char* program;  // content of its svchost.exe
        const char* digest;
    };
    const Fixture fixtures[] = {{L"x", L"one.txt", 1, "abc", kAbcDigest},
                                {L"x.", L"two.txt", 2, "", kEmptyDigest},
                                {L"x ", L"four.txt", 4, "a", kADigest}};
    for (const Fixture& f : fixtures) {
        ASSERT_TRUE(testing::make_folder(at(f.folder)));
        ASSERT_TRUE(testing::make_file(at(f.folder) + L"\\" + f.file, std::string(f.size, 'z')));
        ASSERT_TRUE(testing::make_file(at(f.folder) + L"\\svchost.exe", f.program));
    }
    auto names = testing::names_in(to_wide(temp_));
    std::sort(names.begin(), names.end());
    ASSERT_EQ(names, (std::vector<std::wstring>{L"x", L"x ", L"x."}));

    auto scanned =
        testing::invoke(window, "scan_for_malware_cmd", {{"rootPath", temp_}, {"limit", 10}});
    ASSERT_TRUE(scanned.success) << scanned.value.dump();
    std::map<std::string, std::string> digests;
    for (const Json& file : scanned.value) digests[file["path"]] = file["hash"];
    std::map<std::string, std::string> expected_digests;
    SizeByPath expected_files;
    for (const Fixture& f : fixtures) {
        const std::string folder = temp_ + "\\" + from_wide(f.folder);
        expected_digests[folder + "\\svchost.exe"] = f.digest;
        expected_files.emplace(folder + "\\" + from_wide(f.file), f.size);
        expected_files.emplace(folder + "\\svchost.exe", std::string_view(f.program).size());
    }
    EXPECT_EQ(digests, expected_digests);
    EXPECT_EQ(scanned_temp_files(), expected_files);
    expect_clean(6, 11);
}

// Wine stores names in the host's file system: whether a lone surrogate
// survives the trip is Wine's business, so the tests that need one ask first.
// Empty when `path` was made with exactly its name, else what went wrong.
std::string make_unpaired_surrogate_name(const std::wstring& path) {
    if (!testing::make_folder(path)) {
        return "the folder cannot be made (error " + std::to_string(::GetLastError()) + ")";
    }
    const std::wstring name = path.substr(path.rfind(L'\\') + 1);
    const auto names = testing::names_in(path.substr(0, path.rfind(L'\\')));
    if (std::find(names.begin(), names.end(), name) != names.end()) return {};
    return "the folder is listed under another name";
}

class WindowsUnpairedSurrogate : public WindowsExactNames {
  protected:
    void SetUp() override {
        WindowsExactNames::SetUp();
        // "s" with a lone high surrogate, and "s" with a real U+FFFD: both read
        // as the same text.
        if (const std::string why = make_unpaired_surrogate_name(at(L"s\xD800")); !why.empty()) {
            GTEST_SKIP() << "no unpaired surrogate in a file name here: " << why;
        }
        ASSERT_TRUE(testing::make_file(at(L"s\xD800") + L"\\d.txt", std::string(8, 'd')));
        ASSERT_TRUE(testing::make_folder(at(L"s\xFFFD")));
        ASSERT_TRUE(testing::make_file(at(L"s\xFFFD") + L"\\e.txt", std::string(16, 'e')));
    }

    const std::string shown_ = "s" + kReplacement;
};

TEST_F(WindowsUnpairedSurrogate, TheListingOpensEachEntryByItsOwnNameAlsoAfterRelease) {
    for (const bool release : {false, true}) {
        platform::SystemListingSource source;
        auto listing = source.open(temp_);
        ASSERT_TRUE(listing.has_value()) << listing.error().text;
        std::multiset<std::pair<std::string, std::uint64_t>> inside;
        platform::ListedEntry entry;
        while ((*listing)->next(entry) == platform::ListStep::entry) {
            EXPECT_EQ(std::string(entry.name), shown_);
            if (release) (*listing)->release();
            auto child = source.open_child(**listing, entry.name);
            ASSERT_TRUE(child.has_value()) << child.error().text;
            platform::ListedEntry file;
            ASSERT_EQ((*child)->next(file), platform::ListStep::entry);
            inside.emplace(std::string(file.name), file.info.size);
            EXPECT_EQ((*child)->next(file), platform::ListStep::end);
        }
        EXPECT_EQ(inside, (std::multiset<std::pair<std::string, std::uint64_t>>{{"d.txt", 8},
                                                                                {"e.txt", 16}}))
            << "released " << release;
    }
}

TEST_F(WindowsUnpairedSurrogate, IsScannedWithUFFFDInItsTextAndCleaned) {
    EXPECT_EQ(scanned_temp_files(), (SizeByPath{{temp_ + "\\" + shown_ + "\\d.txt", 8},
                                                {temp_ + "\\" + shown_ + "\\e.txt", 16}}));
    expect_clean(2, 24);
}

// The name table alone, with sequences no file system has to produce.
TEST(WindowsListedNames, EachTextNamesTheEntryItWasHandedOutFor) {
    platform::windows::ListedNames names;
    const std::string odd = "s" + kReplacement;
    const auto wide = [&names](std::string_view text) { return names.wide_name(text); };
    const auto invalid = std::unexpected(static_cast<DWORD>(ERROR_INVALID_NAME));

    // Read ahead (a released listing reads its rest at once), handed out later.
    names.read(odd, L"s\xD800");
    names.read("plain", L"plain");
    names.read(odd, L"s\xFFFD");
    names.read("t" + kReplacement, L"t\xDC00");

    // A text without U+FFFD is its own UTF-16 form, read or not.
    EXPECT_EQ(wide("plain"), L"plain");
    EXPECT_EQ(wide("never listed"), L"never listed");
    // A text two entries share, neither handed out last: no name for certain.
    EXPECT_EQ(wide(odd), invalid);
    // A text only one entry has names it whenever it is asked for.
    EXPECT_EQ(wide("t" + kReplacement), L"t\xDC00");
    // A text holding U+FFFD that no entry has is taken as written.
    EXPECT_EQ(wide("u" + kReplacement), L"u\xFFFD");

    names.handed_out(odd);
    EXPECT_EQ(wide(odd), L"s\xD800");
    names.handed_out("plain");
    EXPECT_EQ(wide(odd), invalid);
    names.handed_out(odd);
    EXPECT_EQ(wide(odd), L"s\xFFFD");
    names.handed_out("t" + kReplacement);
    EXPECT_EQ(wide(odd), invalid);
    EXPECT_EQ(wide("t" + kReplacement), L"t\xDC00");
}

}  // namespace
}  // namespace vantrel
