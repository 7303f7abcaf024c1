// Files whose data is not on the disk (cloud placeholders, offline files): the
// digest refuses them by their attributes, unopened, and the whole-file read
// of the online check still reads them.
#include <gtest/gtest.h>
#include <windows.h>

#include <filesystem>
#include <fstream>

#include "regular_file_text.hpp"
#include "platform/file_digest.hpp"
#include "platform/read_file.hpp"
#include "platform/windows/open_file.hpp"
#include "platform/windows/wide.hpp"
#include "temp_folder.hpp"

namespace vantrel::platform {
namespace {

using windows::data_is_elsewhere;
using windows::kRecallOnDataAccess;
using windows::kRecallOnOpen;

TEST(WindowsPlaceholders, TheAttributesThatMeanTheDataIsElsewhere) {
    struct Case {
        DWORD attributes;
        bool elsewhere;
    };
    const Case cases[] = {
        {FILE_ATTRIBUTE_NORMAL, false},
        {FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN, false},
        {FILE_ATTRIBUTE_SPARSE_FILE | FILE_ATTRIBUTE_REPARSE_POINT, false},
        {FILE_ATTRIBUTE_NOT_CONTENT_INDEXED | FILE_ATTRIBUTE_COMPRESSED, false},
        {FILE_ATTRIBUTE_OFFLINE, true},
        // OneDrive's "online only" file: a sparse reparse point fetched on read.
        {FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_SPARSE_FILE | FILE_ATTRIBUTE_REPARSE_POINT |
             kRecallOnDataAccess,
         true},
        {FILE_ATTRIBUTE_ARCHIVE | kRecallOnOpen, true},
        {kRecallOnOpen | kRecallOnDataAccess | FILE_ATTRIBUTE_OFFLINE, true},
        // The bits next to them say nothing of where the data is.
        {0x00080000 /* PINNED */ | 0x00100000 /* UNPINNED */ | 0x00020000 /* NO_SCRUB_DATA */,
         false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(data_is_elsewhere(c.attributes), c.elsewhere) << std::hex << c.attributes;
    }
}

TEST(WindowsPlaceholders, AnOfflineFileHasNoDigestButCanStillBeRead) {
    testing::WindowsTempFolder folder(L"vantrel-offline-");
    const std::filesystem::path file = folder.path() / L"remote.bin";
    std::ofstream(file, std::ios::binary) << "abc";
    const std::string path = windows::from_wide(file.wstring());
    ASSERT_TRUE(sha256_of_regular_file(path, 100).has_value());

    ASSERT_TRUE(::SetFileAttributesW(file.c_str(), FILE_ATTRIBUTE_OFFLINE));
    if ((::GetFileAttributesW(file.c_str()) & FILE_ATTRIBUTE_OFFLINE) == 0) {
        GTEST_SKIP() << "this file system does not keep FILE_ATTRIBUTE_OFFLINE";
    }
    EXPECT_EQ(sha256_of_regular_file(path, 100), std::nullopt);
    EXPECT_EQ(windows::open_disk_file_for_reading(path, windows::DataElsewhere::refuse).error(),
              static_cast<DWORD>(ERROR_NOT_SUPPORTED));
    // The online check reads the file the user chose, wherever its data is.
    EXPECT_EQ(vantrel::testing::regular_file_text(path), "abc");

    ASSERT_TRUE(::SetFileAttributesW(file.c_str(), FILE_ATTRIBUTE_NORMAL));
    EXPECT_TRUE(sha256_of_regular_file(path, 100).has_value());
}

}  // namespace
}  // namespace vantrel::platform
