// The release archive CPack made of this tree: the shipped files in the folders of one folder
// named after the release, in byte order with each folder once before its files, each with the
// commit's time and owned by root, whoever packed it and whenever.
//
//   archive_test DIR PLATFORM FILE...   DIR holds the one archive; FILE... are the shipped names
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <string>
#include <vector>

#include "archive_reader.h"
#include "panel_version.h"

namespace {

// Set by main from the command line before the tests run; the tests read them and change nothing.
std::string archiveDirectory;
std::string platform;
std::vector<std::string> shipped;

// Gives the path of the single match, or an empty string for none or several, so that a second
// archive left in the directory is not tested by mistake. A directory that cannot be opened counts
// as none, as ec keeps the iterator from throwing.
std::string findArchive() {
    std::vector<std::string> found;
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator(archiveDirectory, ec)) {
        const std::string name = entry.path().filename().string();
        // The checksum file of a .tar.gz has .tar.gz in its own name too, hence the last test.
        if (name.rfind("vantrel-", 0) == 0 &&
            (entry.path().extension() == ".zip" || name.find(".tar.gz") != std::string::npos) &&
            name.find(".sha256") == std::string::npos) {
            found.push_back(entry.path().string());
        }
    }
    return found.size() == 1 ? found[0] : std::string();
}

// Reads the archive once for the suite and shares it between the tests. SetUp runs before each of
// them, and its fatal checks keep a test body from running on an archive that was not read.
class ReleaseArchive : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        path = findArchive();
        archive = readArchive(path);
    }
    void SetUp() override {
        ASSERT_FALSE(path.empty()) << "not one release archive in " << archiveDirectory;
        ASSERT_EQ(archive.error, "") << path;
    }
    static std::string path;
    static Archive archive;
};
std::string ReleaseArchive::path;
Archive ReleaseArchive::archive;

TEST_F(ReleaseArchive, HoldsTheShippedFilesInByteOrderInOneFolderNamedAfterTheRelease) {
    const std::string top = std::string("vantrel-") + PANEL_VERSION + "-" + platform + "/";
    std::vector<std::string> expected;
    for (const std::string& name : shipped) {
        expected.push_back(top + name);
        // For guides/format.txt this adds guides/ under the top folder as well. The top folder
        // alone is not expected as an entry.
        for (auto slash = name.find('/'); slash != std::string::npos;
             slash = name.find('/', slash + 1)) {
            expected.push_back(top + name.substr(0, slash + 1));
        }
    }
    // A folder's name is a prefix of its files' names, so sorting puts it in front of them; unique
    // then drops the repeats of a folder that several files share.
    std::sort(expected.begin(), expected.end());
    expected.erase(std::unique(expected.begin(), expected.end()), expected.end());
    std::vector<std::string> names;
    for (const ArchiveEntry& entry : archive.entries) {
        names.push_back(entry.name);
    }
    EXPECT_EQ(names, expected);
}

TEST_F(ReleaseArchive, EveryTimeIsTheCommitsInUtc) {
    const long long commit = PANEL_COMMIT_TIME;
    if (commit == 0) {
        GTEST_SKIP() << "the tree is no git checkout: the archive keeps the files' own times";
    }
    const std::time_t t = static_cast<std::time_t>(commit);
    const std::tm utc = *std::gmtime(&t);
    for (const long long time : archive.containerTimes) {
        // Zero in a gzip header means that no time was stored.
        EXPECT_TRUE(time == 0 || time == commit) << "the gzip header's time " << time;
    }
    for (const ArchiveEntry& entry : archive.entries) {
        SCOPED_TRACE(entry.name);
        EXPECT_FALSE(entry.times.empty());
        for (const long long time : entry.times) {
            EXPECT_EQ(time, commit);
        }
        // A zip year starts at 1980, so 0 marks a tar entry, which has no such fields.
        if (entry.dosYear != 0) {
            // A zip's own date and time are local: the local zone of the packing is UTC.
            EXPECT_EQ(entry.dosYear, utc.tm_year + 1900);
            EXPECT_EQ(entry.dosMonth, utc.tm_mon + 1);
            EXPECT_EQ(entry.dosDay, utc.tm_mday);
            EXPECT_EQ(entry.dosHour, utc.tm_hour);
            EXPECT_EQ(entry.dosMinute, utc.tm_min);
            // Zip seconds come in steps of two: for a commit at second 57 the entry must say 56.
            EXPECT_EQ(entry.dosSecond, utc.tm_sec / 2 * 2);
        }
    }
}

TEST_F(ReleaseArchive, PlainFilesAndFoldersOwnedByRoot) {
    for (const ArchiveEntry& entry : archive.entries) {
        SCOPED_TRACE(entry.name);
        const bool folder = !entry.name.empty() && entry.name.back() == '/';
        EXPECT_EQ(entry.directory, folder);
        EXPECT_EQ(entry.regularFile, !folder);
        if (folder) {
            EXPECT_EQ(entry.mode, 0755u) << std::oct << entry.mode;
        } else {
            EXPECT_TRUE(entry.mode == 0644 || entry.mode == 0755) << std::oct << entry.mode;
        }
        // The reader leaves -1 where an archive names no owner, so a missing owner fails here too.
        EXPECT_EQ(entry.uid, 0);
        EXPECT_EQ(entry.gid, 0);
        // A zip entry has no owner names, so empty ones pass.
        EXPECT_TRUE(entry.uname.empty() || entry.uname == "root") << entry.uname;
        EXPECT_TRUE(entry.gname.empty() || entry.gname == "root") << entry.gname;
    }
}

} // namespace

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    // InitGoogleTest has already taken its own flags out of argv, so the four are the program
    // name, DIR, PLATFORM and at least one FILE.
    if (argc < 4) {
        fprintf(stderr, "usage: archive_test DIR PLATFORM FILE...\n");
        return 2;
    }
    archiveDirectory = argv[1];
    platform = argv[2];
    shipped.assign(argv + 3, argv + argc);
    return RUN_ALL_TESTS();
}
