// What the tap makes of its folder: the side file as a facility left it, the libraries beside
// the tap, and what it loads, reports and records in. The loader is a stand-in that notes what
// it was asked to load, so "loads nothing" is seen, not inferred.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "real_library.h"
#include "side_file.h"
#include "tap_files.h"
#include "tap_setup.h"
#include "text_encodings.h"

#if !defined(_WIN32)
#include <sys/stat.h>
#endif

namespace {

namespace fs = std::filesystem;
using tap_test::utf16;

// At file scope because prepare takes plain function pointers, which cannot carry a test's own
// state; SetUp empties it for each case.
std::vector<std::string> reports;
void collect(const std::string& message) {
    reports.push_back(message);
}

std::string folder; // of the tap under test, with its separator
std::vector<std::string> loads;

// Its address alone counts: prepare returns the entry point without calling it.
zarn_client_callback* fakeEntry(zarn_client_callback*, const char*) {
    return nullptr;
}

// Loads anything but a file whose name says "broken".
script_tap::EntryPoint fakeLoad(const std::string& file, std::string& error) {
    // Noted before the outcome is decided, so failed attempts are listed too. The folder is cut
    // off to keep the tables short; a path outside it is kept whole.
    loads.push_back(file.substr(0, folder.size()) == folder ? file.substr(folder.size()) : file);
    // The search covers the whole path, and the folder is named after the case, so a case with
    // "broken" in its name would find no library that loads.
    if (file.find("broken") != std::string::npos) {
        error = "cannot be loaded: a test library that does not load";
        return nullptr;
    }
    return fakeEntry;
}

// Matches pattern, in which '*' stands for any text, against the whole of text.
bool matches(const std::string& pattern, const std::string& text) {
    // Goes through both strings once and returns to the latest '*' on a mismatch. For "a*c"
    // against "abcc", the star first takes nothing, then b, so c matches; one c is left over, so
    // the star takes "bc" and the last c matches.
    std::size_t p = 0;
    std::size_t t = 0;
    std::size_t star = std::string::npos;
    std::size_t resume = 0;
    while (t < text.size()) {
        // Tested before plain equality, so a '*' in the pattern is a wildcard even where the text
        // holds a '*' too.
        if (p < pattern.size() && pattern[p] == '*') {
            star = p++;
            resume = t;
        } else if (p < pattern.size() && pattern[p] == text[t]) {
            ++p;
            ++t;
        } else if (star != std::string::npos) {
            // Lets the star take one more character and tries the rest of the pattern again from
            // there.
            p = star + 1;
            t = ++resume;
        } else {
            return false;
        }
    }
    // With the text used up, stars that remain match nothing; any other remaining character means
    // no match.
    while (p < pattern.size() && pattern[p] == '*') {
        ++p;
    }
    return p == pattern.size();
}

// The tests keep names in UTF-8. Without u8path a narrow string would be read in the system's code
// page on Windows, and a name such as "pan\xC3\xABl.bin" would become a different file.
fs::path pathOf(const std::string& utf8) {
    return fs::u8path(folder + utf8);
}

void writeFile(const std::string& name, const std::string& bytes) {
    // The temporary stream is closed at the end of the statement, so the bytes are on hand before
    // prepare opens the file.
    std::ofstream(pathOf(name), std::ios::binary) << bytes;
}

// A file that looks like a library; a tap's holds the mark every tap holds.
void writeLibrary(const std::string& name, bool tap) {
    // Long enough to need more than one block of 65536 bytes. A mark inserted at 65530 has its
    // first six bytes before that boundary and the rest behind it, so a search that treats blocks
    // separately would miss it.
    std::string bytes(70000, 'x');
    if (tap) {
        bytes.insert(65530, script_tap::tapMark); // across the reader's first block boundary
    }
    writeFile(name, bytes);
}

// Clears what an earlier run left behind; a leftover capture would shift the claimed number and a
// leftover library would be loaded. Callers add the separator afterwards, so name comes without
// one.
void makeFolder(const std::string& name) {
    fs::remove_all(fs::u8path(name));
    fs::create_directories(fs::u8path(name));
}

// The state of tap.tap before prepare runs. Bytes are taken from the case for Text alone; TooLong
// writes its own.
enum class Side { Text, Missing, Folder, Pipe, TooLong };

struct SetupCase {
    const char* name;
    Side side;
    std::string bytes;                // the side file tap.tap, for Side::Text
    std::vector<std::string> present; // beside the tap; "!name" is another tap
    std::vector<std::string> loads;   // what the tap asked to load, in order
    std::string runs;                 // the library it runs on; empty: none
    std::string capture;              // as it will be named; empty: none
    std::vector<std::string> reports; // every report, in order ('*': any text)
};
// Shows the case's name in a failure in place of its raw bytes.
void PrintTo(const SetupCase& c, std::ostream* os) {
    *os << c.name;
}

// Defined ahead of setupCases because the table copies them: within one source file such objects
// are initialised from top to bottom, and below the table they would still be empty when copied.
const std::string noLibrary = "no real library could be loaded, so the host gets no panel (the "
                              "export returns null): name the panel's library in *tap.tap "
                              "(library = FILE) or put it beside the tap as *tap.real.so";
// The last star stands for the system's own wording, which differs between platforms.
const std::string noDefault = "real library *tap.real.so: cannot be read: *";

// Reports are listed in the order prepare makes them: problems on single lines, then a missing
// library or capture setting, then each candidate that is passed over, then what the panel runs on
// or that nothing was found. An empty loads beside a present library, as in another_tap, means the
// mark was seen before any loading. capture can be set where runs is empty, since it is settled
// before the search for a library.
const std::vector<SetupCase> setupCases = {
    {"named_library_and_capture",
     Side::Text,
     "library = panel.bin\ncapture = s.capture\n",
     {"panel.bin", "tap.real.so"},
     {"panel.bin"},
     "panel.bin",
     "s.capture",
     {}},
    {"missing_side_file_takes_the_default",
     Side::Missing,
     "",
     {"tap.real.so"},
     {"tap.real.so"},
     "tap.real.so",
     "",
     {"side file *tap.tap: cannot be read: *; the tap loads *tap.real.so and records nothing"}},
    {"missing_side_file_and_no_default",
     Side::Missing,
     "",
     {},
     {},
     "",
     "",
     {"side file *tap.tap: cannot be read: *", noDefault, noLibrary}},
    {"side_file_saved_with_txt",
     Side::Missing,
     "",
     {"tap.tap.txt", "tap.real.so"},
     {"tap.real.so"},
     "tap.real.so",
     "",
     {"side file *tap.tap: cannot be read: * (there is a tap.tap.txt: the editor added .txt); "
      "the tap loads *tap.real.so and records nothing"}},
    {"empty_side_file",
     Side::Text,
     "",
     {"tap.real.so"},
     {"tap.real.so"},
     "tap.real.so",
     "",
     {"side file *tap.tap: names no real library (library = FILE); the tap loads *tap.real.so",
      "side file *tap.tap: names no capture (capture = FILE); the calls are passed on "
      "unrecorded"}},
    {"folder_in_place_of_the_side_file",
     Side::Folder,
     "",
     {"tap.real.so"},
     {"tap.real.so"},
     "tap.real.so",
     "",
     {"side file *tap.tap: cannot be read: it is a folder, not a file; the tap loads "
      "*tap.real.so and records nothing"}},
    {"pipe_in_place_of_the_side_file",
     Side::Pipe,
     "",
     {"tap.real.so"},
     {"tap.real.so"},
     "tap.real.so",
     "",
     {"side file *tap.tap: cannot be read: it is not a regular file (a device, a pipe or a "
      "socket); the tap loads *tap.real.so and records nothing"}},
    {"side_file_too_long",
     Side::TooLong,
     "",
     {"tap.real.so"},
     {"tap.real.so"},
     "tap.real.so",
     "",
     {"side file *tap.tap: cannot be read: it is 70000 bytes long, more than the 65536 a side "
      "file may be; the tap loads *tap.real.so and records nothing"}},
    {"line_without_equals",
     Side::Text,
     "library panel.bin\nlibrary = panel.bin\ncapture = s.capture\n",
     {"panel.bin"},
     {"panel.bin"},
     "panel.bin",
     "s.capture",
     {"*tap.tap:1: expected \"library = FILE\" or \"capture = FILE\"; the line is skipped"}},
    {"unknown_setting",
     Side::Text,
     "colour = red\nlibrary = panel.bin\ncapture = s.capture\n",
     {"panel.bin"},
     {"panel.bin"},
     "panel.bin",
     "s.capture",
     {"*tap.tap:1: unknown setting \"colour\" (library and capture are known); the line is "
      "skipped"}},
    {"library_named_twice_the_first_loads",
     Side::Text,
     "library = panel.bin\nlibrary = other.bin\ncapture = s.capture\n",
     {"panel.bin", "other.bin"},
     {"panel.bin"},
     "panel.bin",
     "s.capture",
     {"*tap.tap:2: a second \"library\"; it is tried when the one on line 1 does not load"}},
    {"library_named_twice_the_first_does_not_load",
     Side::Text,
     "library = broken.bin\nlibrary = panel.bin\ncapture = s.capture\n",
     {"broken.bin", "panel.bin"},
     {"broken.bin", "panel.bin"},
     "panel.bin",
     "s.capture",
     {"*tap.tap:2: a second \"library\"*",
      "real library *broken.bin: cannot be loaded: a test library that does not load",
      "the panel runs on *panel.bin"}},
    {"named_library_missing_gives_way_to_the_default",
     Side::Text,
     "library = gone.bin\ncapture = s.capture\n",
     {"tap.real.so"},
     {"tap.real.so"},
     "tap.real.so",
     "s.capture",
     {"real library *gone.bin: cannot be read: *", "the panel runs on *tap.real.so"}},
    {"comment_after_an_unquoted_name",
     Side::Text,
     "library = panel.bin # the real one\n",
     {"panel.bin", "tap.real.so"},
     {"tap.real.so"},
     "tap.real.so",
     "",
     {"side file *: names no capture*",
      "real library *panel.bin # the real one: cannot be read: * ('#' begins a comment only at "
      "the start of a line)",
      "the panel runs on *tap.real.so"}},
    {"notepad_unicode_crlf_quotes_and_hash",
     Side::Text,
     utf16(u"library = \"pan\u00EBl.bin\"\r\ncapture = studio#2.capture\r\n", false, true),
     {"pan\xC3\xABl.bin"},
     {"pan\xC3\xABl.bin"},
     "pan\xC3\xABl.bin",
     "studio#2.capture",
     {}},
    {"utf16_big_endian",
     Side::Text,
     utf16(u"library = panel.bin\r\ncapture = s.capture\r\n", true, true),
     {"panel.bin"},
     {"panel.bin"},
     "panel.bin",
     "s.capture",
     {}},
    {"utf8_with_byte_order_mark",
     Side::Text,
     "\xEF\xBB\xBFlibrary = 'panel.bin'\r\ncapture = s.capture\r\n",
     {"panel.bin"},
     {"panel.bin"},
     "panel.bin",
     "s.capture",
     {}},
    {"the_tap_itself",
     Side::Text,
     "library = tap.so\ncapture = s.capture\n",
     {},
     {},
     "",
     "s.capture",
     {"real library *tap.so is the tap itself: a tap loads a panel, never a tap (round a loop it "
      "would call itself until the host crashes), so it is not loaded",
      noDefault, noLibrary}},
    {"another_tap",
     Side::Text,
     "library = other.bin\ncapture = s.capture\n",
     {"!other.bin"},
     {},
     "",
     "s.capture",
     {"real library *other.bin is a script tap: a tap loads a panel, never a tap*", noDefault,
      noLibrary}},
    {"the_default_is_a_tap",
     Side::Missing,
     "",
     {"!tap.real.so"},
     {},
     "",
     "",
     {"side file *", "real library *tap.real.so is a script tap*", noLibrary}},
};

class TapSetup : public testing::TestWithParam<SetupCase> {
protected:
    // The globals outlive a case, so they are reset here. A folder of its own for each case keeps
    // the files of one from being found by another.
    void SetUp() override {
        reports.clear();
        loads.clear();
        folder = testing::TempDir() + "tap_setup_" + GetParam().name;
        makeFolder(folder);
        folder += fs::path::preferred_separator;
    }
};

TEST_P(TapSetup, LoadsWhatItCanFindAndSaysWhatItSkipped) {
    const SetupCase& c = GetParam();
    // Written in each case, as prepare derives the names tap.tap and tap.real.so from it. It
    // carries the mark, so a side file that names it runs into the same check as any other tap.
    writeLibrary("tap.so", true);
    for (const auto& name : c.present) {
        if (name[0] == '!') {
            writeLibrary(name.substr(1), true);
        } else {
            writeLibrary(name, false);
        }
    }
    switch (c.side) {
    case Side::Text:
        writeFile("tap.tap", c.bytes);
        break;
    case Side::Missing:
        break;
    case Side::Folder:
        fs::create_directory(pathOf("tap.tap"));
        break;
    case Side::Pipe:
#if defined(_WIN32)
        // Ends the case here, before prepare would see a folder without the pipe.
        GTEST_SKIP() << "no named pipes in a folder on Windows";
#else
        // Nobody writes to this pipe, so a plain open for reading would wait forever. prepare has
        // to notice what kind of file it is first; a hang here means that it did not.
        ASSERT_EQ(mkfifo((folder + "tap.tap").c_str(), 0600), 0);
#endif
        break;
    case Side::TooLong:
        // The first line is 20 bytes with its line end, which makes 70000 in all against a limit
        // of 65536. That line is valid and the rest is a comment, so a reader that cut the file
        // short instead of refusing it would name panel.bin and be found out.
        writeFile("tap.tap", "library = panel.bin\n" + std::string(70000 - 20, '#'));
        break;
    }

    const script_tap::Setup setup = script_tap::prepare(folder + "tap.so", fakeLoad, collect);

    EXPECT_EQ(loads, c.loads);
    // An entry point must be there exactly when the case names a library to run on.
    EXPECT_EQ(setup.entry != nullptr, !c.runs.empty());
    EXPECT_EQ(setup.library, c.runs.empty() ? "" : folder + c.runs);
    // Checked even where no library loads, and compared with the folder in front, which shows that
    // a relative name is taken from beside the side file.
    EXPECT_EQ(setup.capture, c.capture.empty() ? "" : folder + c.capture);
    // An assertion that stops the test, because the loop below indexes both lists by the same
    // number. The reports are printed, as the count alone would not say which one is missing or
    // extra.
    ASSERT_EQ(reports.size(), c.reports.size()) << testing::PrintToString(reports);
    for (std::size_t i = 0; i < reports.size(); ++i) {
        EXPECT_TRUE(matches(c.reports[i], reports[i])) << c.reports[i] << "\n" << reports[i];
    }
}

INSTANTIATE_TEST_SUITE_P(Folders, TapSetup, testing::ValuesIn(setupCases),
                         [](const auto& info) { return std::string(info.param.name); });

struct ClaimCase {
    const char* name;
    std::vector<std::string> present; // "name/" is a folder
    int objects;                      // the script objects of the session, one after another
    std::vector<std::string> files;   // the capture each gets
    std::vector<std::string> said;    // what is said of each numbered name, in order
};
void PrintTo(const ClaimCase& c, std::ostream* os) {
    *os << c.name;
}

const ClaimCase claimCases[] = {
    {"free", {}, 1, {"s.capture"}, {}},
    {"taken",
     {"s.capture"},
     1,
     {"s-2.capture"},
     {"capture *s.capture is there already, from before this session, and is left as it is: "
      "script object 1 is recorded in *s-2.capture"}},
    {"taken_twice",
     {"s.capture", "s-2.capture"},
     1,
     {"s-3.capture"},
     {"capture *s.capture is there already, from before this session*s-3.capture"}},
    {"objects_of_one_session",
     {},
     3,
     {"s.capture", "s-2.capture", "s-3.capture"},
     {"script object 2 is recorded in *s-2.capture: *s.capture is script object 1's (each "
      "script object of a session has a capture of its own)",
      "script object 3 is recorded in *s-3.capture: *s-2.capture is script object 2's*"}},
    {"objects_beside_an_earlier_file",
     {"s-2.capture"},
     3,
     {"s.capture", "s-3.capture", "s-4.capture"},
     {"capture *s-2.capture is there already, from before this session, and is left as it is: "
      "script object 2 is recorded in *s-3.capture",
      "script object 3 is recorded in *s-4.capture: *s-3.capture is script object 2's*"}},
};

class CaptureClaim : public testing::TestWithParam<ClaimCase> {};

TEST_P(CaptureClaim, TakesTheFirstFreeNameAnnouncesEachNumberedOneAndLeavesOthersAlone) {
    const ClaimCase& c = GetParam();
    folder = testing::TempDir() + "tap_claim_" + c.name;
    makeFolder(folder);
    folder += fs::path::preferred_separator;
    for (const auto& name : c.present) {
        writeFile(name, "an earlier session");
    }
    script_tap::CaptureNames names;
    std::vector<std::string> said;
    for (int object = 1; object <= c.objects; ++object) {
        const auto claimed = names.claim(folder + "s.capture", object);
        SCOPED_TRACE(object);
        EXPECT_EQ(claimed.file, folder + c.files[static_cast<std::size_t>(object - 1)])
            << claimed.why;
        EXPECT_EQ(script_tap::captureFileOf(folder + "s.capture", claimed.index), claimed.file);
        EXPECT_TRUE(fs::exists(fs::u8path(claimed.file)));
        if (!claimed.said.empty()) {
            said.push_back(claimed.said);
        }
    }
    ASSERT_EQ(said.size(), c.said.size()) << (said.empty() ? "" : said.front());
    for (std::size_t i = 0; i < said.size(); ++i) {
        EXPECT_TRUE(matches(c.said[i], said[i])) << said[i];
    }
    for (const auto& name : c.present) {
        std::ifstream in(pathOf(name), std::ios::binary);
        const std::string kept((std::istreambuf_iterator<char>(in)), {});
        EXPECT_EQ(kept, "an earlier session") << name;
    }
}

INSTANTIATE_TEST_SUITE_P(Names, CaptureClaim, testing::ValuesIn(claimCases),
                         [](const auto& info) { return std::string(info.param.name); });

// Eight script objects made at once on threads of their own, as a host may make them: eight
// captures, and seven numbered names each announced as the capture of one more object.
TEST(CaptureClaim, ObjectsOnThreadsOfTheirOwnEachGetANameAndEveryNumberedOneIsSaid) {
    folder = testing::TempDir() + "tap_claim_threads";
    makeFolder(folder);
    folder += fs::path::preferred_separator;
    script_tap::CaptureNames names;
    std::vector<script_tap::CaptureNames::Claimed> claimed(8);
    std::vector<std::thread> threads;
    for (int object = 1; object <= 8; ++object) {
        threads.emplace_back([&, object] {
            claimed[static_cast<std::size_t>(object - 1)] =
                names.claim(folder + "t.capture", object);
        });
    }
    for (auto& thread : threads) {
        thread.join();
    }
    std::set<std::string> files;
    int announced = 0;
    for (const auto& c : claimed) {
        EXPECT_NE(c.file, "") << c.why;
        files.insert(c.file);
        EXPECT_EQ(c.said.find("there already"), std::string::npos) << c.said;
        EXPECT_EQ(c.said.empty(), c.index == 1) << c.file;
        announced += c.said.empty() ? 0 : 1;
        if (!c.said.empty()) {
            EXPECT_TRUE(matches("script object * is recorded in " + c.file + ": *", c.said))
                << c.said;
        }
    }
    EXPECT_EQ(files.size(), 8u);
    EXPECT_EQ(announced, 7);
}

// A capture name is a file's: a folder or a device of that name stops the recording with what it
// is, and no numbered sibling is made beside it.
struct InTheWay {
    const char* name;
    std::string file; // the capture's name; "DIR/" puts it in the test's folder
    bool folder;      // the test makes a folder of that name
    const char* why;
};
void PrintTo(const InTheWay& c, std::ostream* os) {
    *os << c.name;
}

class CaptureInTheWay : public testing::TestWithParam<InTheWay> {};

TEST_P(CaptureInTheWay, IsRefusedWithWhatItIs) {
    const InTheWay& c = GetParam();
    std::string file = c.file;
    if (file.rfind("DIR/", 0) == 0) {
        folder = testing::TempDir() + "tap_in_the_way_" + c.name;
        makeFolder(folder);
        file = folder + std::string(1, fs::path::preferred_separator) + file.substr(4);
        if (c.folder) {
            fs::create_directory(fs::u8path(file));
        }
    }
    script_tap::CaptureNames names;
    const auto claimed = names.claim(file, 1);
    EXPECT_EQ(claimed.file, "");
    EXPECT_TRUE(matches(c.why, claimed.why)) << claimed.why;
    EXPECT_FALSE(fs::exists(fs::u8path(script_tap::captureFileOf(file, 2))));
}

const InTheWay inTheWay[] = {
    {"a_folder", "DIR/s.capture", true,
     "capture *s.capture: it is a folder, not a file, and a "
     "capture is a file"},
#if defined(_WIN32)
    // Wine's view of the host's /dev/full.
    {"a_device", "Z:\\dev\\full", false,
     "capture Z:\\dev\\full: it is not a regular file (a "
     "device, a pipe or a socket), and a capture is a file"},
#else
    {"a_device", "/dev/full", false,
     "capture /dev/full: it is not a regular file (a device, a "
     "pipe or a socket), and a capture is a file"},
#endif
};
INSTANTIATE_TEST_SUITE_P(Names, CaptureInTheWay, testing::ValuesIn(inTheWay),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(CaptureClaimFailure, AFolderThatIsNotThereIsNamedWithTheReason) {
    const std::string missing = testing::TempDir() + "tap_no_such_folder/s.capture";
    script_tap::CaptureNames names;
    const auto claimed = names.claim(missing, 1);
    EXPECT_EQ(claimed.file, "");
    EXPECT_TRUE(matches("capture *tap_no_such_folder/s.capture: cannot be written: *", claimed.why))
        << claimed.why;
    EXPECT_FALSE(matches("*: cannot be written: ", claimed.why)) << "no reason given";
}

} // namespace
