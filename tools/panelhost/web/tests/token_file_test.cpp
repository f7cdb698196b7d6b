// The token kept between runs: made once and read back, made again only when asked, and a file
// that anyone but the user could have written or can read refused with the reason.
#include "token_file.h"

#include <gtest/gtest.h>

#include <fstream>

#if defined(_WIN32)
#include <windows.h>
// windows.h first: the others need its types.
#include <aclapi.h>
#include <sddl.h>
#else
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace panelhost::web {
namespace {

namespace fs = std::filesystem;

// A fixture with a folder named after the running test, so that tests run side by side do not
// share a token file. None of the folders above the file exists at the start, so the first
// keptToken call has to make them. The calls of a test share why, which keptToken clears on entry,
// so it tells of the last call.
class TokenFileTest : public ::testing::Test {
protected:
    void SetUp() override {
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        dir = fs::temp_directory_path() / (std::string("panelhost_token_") + info->name());
        // A run that died before TearDown leaves its folder behind, and an old token in it would
        // be read back where the test expects a new one.
        fs::remove_all(dir);
        file = dir / "state" / "panelhost" / "web-token-127.0.0.1-8080";
    }
    void TearDown() override { fs::remove_all(dir); }
    // The text in a file only the user may read, as panelhost makes it.
    void write(const std::string& text) {
        // Making the file through keptToken gives it the right owner and permissions, and
        // truncating it afterwards keeps them. A refusal then comes from the text or from what the
        // test spoils, not from how the file was made.
        ASSERT_TRUE(keptToken(file, true, why)) << why;
        std::ofstream(file, std::ios::binary | std::ios::trunc) << text;
    }
    fs::path dir, file;
    std::string why;
};

TEST_F(TokenFileTest, MadeOnceThenReadBackUntilANewOneIsAsked) {
    auto first = keptToken(file, false, why);
    ASSERT_TRUE(first) << why;
    EXPECT_TRUE(first->made);
    EXPECT_EQ(first->token.size(), 64u);
#if !defined(_WIN32)
    struct stat st {};
    ASSERT_EQ(::stat(file.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u) << "the user's alone";
    ASSERT_EQ(::stat(file.parent_path().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u) << "a folder it makes is the user's alone too";
#endif
    auto again = keptToken(file, false, why);
    ASSERT_TRUE(again) << why;
    EXPECT_FALSE(again->made);
    EXPECT_EQ(again->token, first->token) << "a restart at the address keeps the token";
    auto fresh = keptToken(file, true, why);
    ASSERT_TRUE(fresh) << why;
    EXPECT_TRUE(fresh->made);
    EXPECT_NE(fresh->token, first->token);
    // With fresh off the token comes from the file, so this shows that the replacement reached the
    // disk and not just the caller.
    EXPECT_EQ(keptToken(file, false, why)->token, fresh->token) << "and the new one is kept";
}

TEST_F(TokenFileTest, AFileThatIsNoTokenIsRefusedAndReplacedOnlyWhenAsked) {
    const std::string token(64, 'a');
    struct Case {
        const char* name;
        std::string text;
        bool taken;
    };
    // Leaving out the first of 64 characters gives 63, which fails on length; 64 capitals have the
    // right length and fail on the digits allowed. Line ends are stripped before the check, so
    // files of 65 and 66 bytes pass.
    const Case cases[] = {
        {"a token and a line end", token + "\n", true},
        {"as Notepad ends a line", token + "\r\n", true},
        {"a token cut short", token.substr(1), false},
        {"upper case", std::string(64, 'A'), false},
        {"anything else", "hello", false},
        {"empty", "", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        write(c.text);
        auto kept = keptToken(file, false, why);
        ASSERT_EQ(kept.has_value(), c.taken) << why;
        if (c.taken) {
            EXPECT_EQ(kept->token, token);
        } else {
            // The empty file gets this reason too: a file that exists and holds nothing is
            // refused, not taken for a missing one and filled.
            EXPECT_EQ(why, "does not hold an access token");
        }
    }
    // The last case left an empty file here, which a plain call refuses; fresh skips the reading,
    // so that refusal does not stand in the way.
    auto replaced = keptToken(file, true, why);
    ASSERT_TRUE(replaced) << why;
    EXPECT_TRUE(keptToken(file, false, why)) << why;
}

#if !defined(_WIN32)
TEST_F(TokenFileTest, AFileOthersCouldReadOrWriteIsRefusedWithTheReason) {
    struct Case {
        const char* name;
        void (*spoil)(const fs::path& file);
        const char* why;
    };
    // The file starts at 0600, so adding read for the group gives 0640 and adding write for others
    // gives 0602, as the expected texts say. The link leads to a file that would pass by itself,
    // so the link alone is what gets refused.
    const Case cases[] = {
        {"readable by the group",
         [](const fs::path& f) {
             fs::permissions(f, fs::perms::group_read, fs::perm_options::add);
         },
         "can be read or changed by others (mode 0640"},
        {"writable by anyone",
         [](const fs::path& f) {
             fs::permissions(f, fs::perms::others_write, fs::perm_options::add);
         },
         "can be read or changed by others (mode 0602"},
        {"a link to another file",
         [](const fs::path& f) {
             fs::rename(f, f.string() + ".real");
             fs::create_symlink(f.string() + ".real", f);
         },
         "is a symbolic link"},
        {"a folder",
         [](const fs::path& f) {
             fs::remove(f);
             fs::create_directory(f);
         },
         "is not a regular file"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The case before may have left a link, a folder or a .real file, so the whole folder goes
        // before write makes a new one.
        fs::remove_all(file.parent_path());
        write(std::string(64, 'b') + "\n");
        c.spoil(file);
        EXPECT_FALSE(keptToken(file, false, why));
        // Searching backwards from position 0 can match at the start alone, which makes this a
        // prefix test; the text about the mode goes on with a chmod hint.
        EXPECT_EQ(why.rfind(c.why, 0), 0u) << why;
    }
}

TEST_F(TokenFileTest, AFileOfAnotherUserIsRefused) {
    if (::geteuid() != 0) {
        GTEST_SKIP() << "only root can give a file to another user";
    }
    write(std::string(64, 'c') + "\n");
    // The mode stays 0600 and root can still open the file, so the owner is the one thing left to
    // refuse it for.
    ASSERT_EQ(::chown(file.c_str(), 12345, 12345), 0);
    EXPECT_FALSE(keptToken(file, false, why));
    EXPECT_EQ(why, "belongs to user 12345, not to you (user 0)");
    auto replaced = keptToken(file, true, why);
    ASSERT_TRUE(replaced) << "asked for, a new token takes its place: " << why;
    EXPECT_TRUE(keptToken(file, false, why)) << why;
}
#endif

#if defined(_WIN32)
TEST_F(TokenFileTest, AFileOthersMayReadIsRefusedWithTheReason) {
    write(std::string(64, 'b') + "\n");
    // Everyone may read it too.
    PACL dacl = nullptr;
    PSECURITY_DESCRIPTOR sd = nullptr;
    ASSERT_EQ(GetNamedSecurityInfoW(file.c_str(), SE_FILE_OBJECT, DACL_SECURITY_INFORMATION,
                                    nullptr, nullptr, &dacl, nullptr, &sd),
              ERROR_SUCCESS);
    wchar_t everyone[] = L"S-1-1-0";
    PSID sid = nullptr;
    ASSERT_TRUE(ConvertStringSidToSidW(everyone, &sid));
    EXPLICIT_ACCESSW access{};
    access.grfAccessPermissions = GENERIC_READ;
    access.grfAccessMode = GRANT_ACCESS;
    access.Trustee.TrusteeForm = TRUSTEE_IS_SID;
    access.Trustee.ptstrName = static_cast<LPWSTR>(sid);
    PACL wider = nullptr;
    // The current list goes in as the base, so the user's own entry stays and the new one is
    // added. The merged list is an allocation of its own, while dacl points into sd and is freed
    // with it.
    ASSERT_EQ(SetEntriesInAclW(1, &access, dacl, &wider), ERROR_SUCCESS);
    ASSERT_EQ(SetNamedSecurityInfoW(const_cast<wchar_t*>(file.c_str()), SE_FILE_OBJECT,
                                    DACL_SECURITY_INFORMATION, nullptr, nullptr, wider, nullptr),
              ERROR_SUCCESS);
    LocalFree(wider);
    LocalFree(sid);
    LocalFree(sd);
    EXPECT_FALSE(keptToken(file, false, why));
    EXPECT_EQ(why, "can be read or changed by S-1-1-0 too");
    EXPECT_TRUE(keptToken(file, true, why)) << "asked for, a new token takes its place: " << why;
    EXPECT_TRUE(keptToken(file, false, why)) << why;
}
#endif

TEST(TokenFile, OneFileAnAddressInTheUsersStateFolder) {
    const fs::path v4 = tokenFileFor("127.0.0.1", 8080);
    const fs::path v6 = tokenFileFor("::1", 8080);
    if (v4.empty()) {
        GTEST_SKIP() << "no home folder here";
    }
    EXPECT_EQ(v4.filename(), "web-token-127.0.0.1-8080");
    EXPECT_EQ(v6.filename(), "web-token-__1-8080") << "no colon in a file name";
    EXPECT_EQ(v4.parent_path().filename(), "panelhost");
    // The port is part of the name, so two servers on one address do not overwrite each other's
    // token.
    EXPECT_NE(tokenFileFor("127.0.0.1", 8081), v4);
}

} // namespace
} // namespace panelhost::web
