// A capture read as a stream: from a regular file only, in pieces whatever its lines' lengths,
// a last line cut while it was written left out with a note, and the calls grouped into the
// host's calls as they are read.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#if !defined(_WIN32)
#include <sys/stat.h>
#endif

#include "capture_events.h"
#include "capture_format.h"
#include "capture_reader.h"

namespace {

using namespace capture;
namespace fs = std::filesystem;

const std::string header = std::string(headerLine) + "\n";
const std::string session = header + "0.000 h>s load \"d\" host\n"
                                     "0.000   s>h command \"SD 'x'\" => \"1 0\" #1\n"
                                     "0.000   s>h hand-back #1\n"
                                     "0.000 h>s return object\n"
                                     "1.000 h>s parent \"return=all\"\n"
                                     "1.000 h>s return \"all\" #2\n"
                                     "1.000 h>s hand-back #2\n"
                                     "2.000 h>s tick 1\n"
                                     "2.000   s>h command \"TP 'text=1' '2' 'Src_1'\" => null\n";
const std::string destruction = "3.000 h>s destroy\n3.000   s>h command \"AS\" => null\n";

// A capture cut where the writer stopped: the last line without its line end is left out, and
// said; everything before it reads as it was written.
struct Cut {
    // One text, with what the reader must give for it.
    const char* name;
    std::string text;
    std::size_t calls; // read before the end
    int cutLine;       // 0: no note
    bool sessionEnded; // the capture holds the destruction
};

class CutCapture : public testing::TestWithParam<Cut> {};

// Reads the text to its end, then checks the calls kept, the note about a cut line and whether the
// destruction was seen.
TEST_P(CutCapture, KeepsTheCompleteLinesAndSaysWhereItEnds) {
    const Cut& c = GetParam();
    CaptureReader reader;
    reader.openText(c.text, "cut.capture");
    std::vector<CallRecord> calls;
    CallRecord record;
    while (reader.next(record)) {
        calls.push_back(record);
    }
    // next returns false at the end and on an error alike, so only failed tells a cut capture,
    // which is accepted, from a refused one.
    ASSERT_FALSE(reader.failed()) << reader.error();
    EXPECT_EQ(calls.size(), c.calls);
    if (c.cutLine == 0) {
        EXPECT_EQ(reader.cutNote(), "");
    } else {
        EXPECT_EQ(reader.cutNote(), "cut.capture: the capture ends early at line " +
                                        std::to_string(c.cutLine) +
                                        ": the line has no line end, so it was cut while it was "
                                        "written; it is left out");
    }
    // This can be true along with a cut note: when only the script's last command is cut, the
    // destroy line before it is still complete.
    EXPECT_EQ(reader.sessionEnded(), c.sessionEnded);
}

const Cut cuts[] = {
    {"whole", session + destruction, 11, 0, true},
    {"cut_inside_a_text", session + "3.000 h>s parent \"retu", 9, 11, false},
    {"cut_inside_a_number", session + "3.000 h>s tick 1", 9, 11, false},
    {"cut_before_the_line_end_of_the_last_call",
     session + destruction.substr(0, destruction.size() - 1), 10, 12, true},
    {"ends_on_a_line_end_before_the_destruction", session, 9, 0, false},
    {"blanks_after_the_last_line_end", session + destruction + "  ", 11, 0, true},
};
INSTANTIATE_TEST_SUITE_P(Captures, CutCapture, testing::ValuesIn(cuts),
                         [](const auto& info) { return std::string(info.param.name); });

// The text has no line end, so even its first line is unfinished. The error expected speaks of the
// absent load, not of a bad header.
TEST(CutCapture, OfTheHeaderAloneIsACaptureWithNoCall) {
    CaptureReader reader;
    reader.openText("zarn-capt", "cut.capture");
    CallRecord record;
    EXPECT_FALSE(reader.next(record));
    EXPECT_EQ(reader.error(),
              "cut.capture: the capture holds no call (a capture begins with the load)");
}

// Only a regular file is read; anything else is refused at once with what it is.
struct NotAFile {
    // An input that must be refused; why is the text expected after the path in the error.
    const char* name;
    std::string path;
    const char* why;
};

// Makes the inputs on disk and lists them. The missing file is simply never created.
std::vector<NotAFile> notFiles() {
    const std::string dir = testing::TempDir() + "capture_stream_inputs";
    // Creates the parent folder too, and accepts folders left by an earlier run.
    fs::create_directories(dir + "/a_folder");
    std::vector<NotAFile> cases = {
        {"folder", dir + "/a_folder", "a directory, not a file"},
        {"missing", dir + "/no-such.capture", "no such file"},
    };
#if !defined(_WIN32)
    const std::string fifo = dir + "/fifo.capture";
    // mkfifo fails when the name is taken, so a FIFO left by an earlier run has to go first.
    fs::remove(fifo);
    // Where the file system cannot make a FIFO, the case is left out and the others still run.
    if (::mkfifo(fifo.c_str(), 0600) == 0) {
        cases.push_back({"fifo_with_no_writer", fifo, "a FIFO (named pipe), not a regular file"});
    }
    cases.push_back({"device", "/dev/zero", "a character device, not a regular file"});
#endif
    return cases;
}

class NotARegularFile : public testing::TestWithParam<NotAFile> {};

TEST_P(NotARegularFile, IsRefusedAtOnceWithWhatItIs) {
    const NotAFile& c = GetParam();
    // The steady clock does not jump when the system time is set, so the limit below measures only
    // time that passed.
    const auto start = std::chrono::steady_clock::now();
    std::string error;
    EXPECT_FALSE(readCapture(c.path, error));
    // The path is compared in its escaped form, as the temporary folder's name may hold bytes
    // outside printable ASCII.
    EXPECT_EQ(error, asciiShown(c.path) + ": " + c.why);
    // Nothing was waited for or read: a FIFO without a writer would hang, /dev/zero never ends.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(30));
}

// The values are needed to register the tests, so notFiles runs before any of them, and the folder
// and the FIFO must stay in place until the tests have run.
INSTANTIATE_TEST_SUITE_P(Inputs, NotARegularFile, testing::ValuesIn(notFiles()),
                         [](const auto& info) { return std::string(info.param.name); });

// A text file as an editor saves it: Notepad's UTF-8 puts a byte-order mark first, which is no
// part of the text; its "Unicode" is UTF-16, which no reader here can read, and says so.
struct Encoding {
    const char* name;
    std::string first; // the bytes before the capture's text
    bool reads;
};

// Only the leading bytes differ. The text after a UTF-16 mark is still written one byte to a
// character, so the refusal has to come from the mark itself.
const Encoding encodings[] = {
    {"plain", "", true},
    {"utf8_with_a_mark", "\xef\xbb\xbf", true},
    {"utf16_little_endian", "\xff\xfe", false},
    {"utf16_big_endian", "\xfe\xff", false},
};

class CaptureEncoding : public testing::TestWithParam<Encoding> {};

TEST_P(CaptureEncoding, IsReadAsItsEditorMeantItOrRefusedWithHowToSaveIt) {
    const Encoding& c = GetParam();
    const std::string path = testing::TempDir() + "capture_encoding_" + c.name + ".capture";
    // The temporary stream closes at the end of this statement, so the file is complete before it
    // is read. Binary mode keeps Windows from changing the line ends.
    std::ofstream(path, std::ios::binary) << c.first << session << destruction;
    std::string error;
    const auto read = readCapture(path, error);
    // Removed before the checks, so a failing ASSERT leaves no file behind.
    std::remove(path.c_str());
    if (c.reads) {
        ASSERT_TRUE(read) << error;
        EXPECT_EQ(read->lines.size(), 11u);
        EXPECT_EQ(read->lines.front().lineNumber, 2);
    } else {
        EXPECT_FALSE(read);
        EXPECT_EQ(error, asciiShown(path) + ": the capture is saved as UTF-16 (what Notepad calls "
                                            "\"Unicode\"); save it as UTF-8 or ANSI");
    }
}

INSTANTIATE_TEST_SUITE_P(Editors, CaptureEncoding, testing::ValuesIn(encodings),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(CaptureFile, WithALineLongerThanAnyCallIsRefusedWithoutHoldingIt) {
    const std::string path = testing::TempDir() + "capture_endless_line.capture";
    {
        // The inner block closes the stream, so that all of the text is on disk before readCapture
        // opens it.
        std::ofstream out(path, std::ios::binary);
        out << header << "0.000 h>s load \"d\" host\n0.000 h>s parent \"";
        const std::string piece(1024 * 1024, 'x');
        for (int i = 0; i < 65; ++i) {
            out << piece;
        }
    }
    std::string error;
    EXPECT_FALSE(readCapture(path, error));
    std::remove(path.c_str());
    EXPECT_EQ(error, asciiShown(path) + ":3: a line longer than 64 MiB, which no call makes");
}

// Reads one text from a file and from memory and expects the same calls on the same lines, so a
// line broken where two pieces meet would show.
TEST(CaptureFile, IsReadInPiecesAsItsTextIs) {
    // Lines of every length across the reader's pieces, one longer than a piece.
    std::string text = header + "0.000 h>s load \"d\" host\n0.000 h>s return object\n";
    // The texts run from 0 to 96 characters and start again (i = 97 gives none), which shifts
    // where line ends fall.
    for (int i = 0; i < 3000; ++i) {
        text += "1.000 h>s revertive 12 " + std::to_string(i) + " \"" + std::string(i % 97, 'x') +
                "\"\n";
    }
    text += "2.000 h>s parent \"" + std::string(200000, 'y') + "\"\n2.000 h>s return null\n";
    text += destruction;
    const std::string path = testing::TempDir() + "capture_stream_pieces.capture";
    std::ofstream(path, std::ios::binary) << text;

    std::string error;
    const auto fromFile = readCapture(path, error);
    ASSERT_TRUE(fromFile) << error;
    // Given the same shown name as the file.
    const auto fromText = parseCapture(text, asciiShown(path), error);
    ASSERT_TRUE(fromText) << error;
    ASSERT_EQ(fromFile->lines.size(), fromText->lines.size());
    for (std::size_t i = 0; i < fromFile->lines.size(); ++i) {
        // ASSERT stops at the first difference; with thousands of lines, EXPECT would bury it.
        ASSERT_TRUE(sameCall(fromFile->lines[i], fromText->lines[i])) << i;
        // Checked on its own, because sameCall leaves the line number out.
        ASSERT_EQ(fromFile->lines[i].lineNumber, fromText->lines[i].lineNumber);
    }
    std::remove(path.c_str());
}

// Collects the events of a text. The error and the early end are asked for only after next has
// returned false, when the whole text has been read.
std::vector<Event> eventsOf(const std::string& text, std::string& error, bool& endedEarly) {
    CaptureReader reader;
    reader.openText(text, "e.capture");
    EventReader events(reader);
    std::vector<Event> all;
    Event e;
    while (events.next(e)) {
        all.push_back(e);
    }
    error = events.error();
    endedEarly = events.endedEarly();
    return all;
}

// The 11 calls become 5 events: load, parent, hand-back, tick and destroy. Script calls go into
// the event of the host call around them, and a return becomes its result.
TEST(CaptureEvents, EachHostCallHoldsTheScriptsCallsAndItsResult) {
    std::string error;
    // Starts as the opposite of what is expected, so the check also proves that it was set.
    bool endedEarly = true;
    const auto events = eventsOf(session + destruction, error, endedEarly);
    ASSERT_EQ(error, "");
    EXPECT_FALSE(endedEarly);
    ASSERT_EQ(events.size(), 5u);
    const Event& load = events[0];
    EXPECT_EQ(load.call.call(), Call::Load);
    ASSERT_EQ(load.calls.size(), 2u);
    EXPECT_EQ(load.calls[1].lineNumber, 4);
    ASSERT_TRUE(load.returned);
    EXPECT_EQ(load.result.as<Return>()->result, Result::Object);
    EXPECT_EQ(load.endLine, 6);
    EXPECT_EQ(describe(events[1].result), "h>s return \"all\" #2");
    // A hand-back has no return line in the capture, so it stays without a result.
    EXPECT_FALSE(events[2].returned);
    EXPECT_EQ(events[3].calls.size(), 1u);
    EXPECT_EQ(events[4].calls.size(), 1u);
    EXPECT_EQ(events[4].endLine, 13);
    for (const Event& e : events) {
        EXPECT_FALSE(e.cut);
    }
}

// The last host call of a capture that ends early may have made more calls than it holds.
struct EndCase {
    // endedEarly speaks of the whole capture, lastCut of its last host call alone.
    const char* name;
    std::string text;
    bool endedEarly;
    bool lastCut;
};

class CaptureEnd : public testing::TestWithParam<EndCase> {};

TEST_P(CaptureEnd, MarksTheLastCallOfACaptureThatEndsEarly) {
    const EndCase& c = GetParam();
    std::string error;
    bool endedEarly = false;
    const auto events = eventsOf(c.text, error, endedEarly);
    ASSERT_EQ(error, "");
    ASSERT_FALSE(events.empty());
    EXPECT_EQ(endedEarly, c.endedEarly);
    EXPECT_EQ(events.back().cut, c.lastCut);
    // Writing i + 1 on the left avoids subtracting from an unsigned size. Calls before the last
    // are complete, since another host call follows them.
    for (std::size_t i = 0; i + 1 < events.size(); ++i) {
        EXPECT_FALSE(events[i].cut) << i;
    }
}

// The two answers differ when a parent command has its return line: the capture lacks the
// destruction, but that call is complete. A load that returned null made no object, so there is
// nothing to destroy and the capture is whole.
const EndCase ends[] = {
    {"with_the_destruction", session + destruction, false, false},
    {"before_the_destruction", session, true, true},
    {"in_a_parent_command_that_returned",
     session + "3.000 h>s parent \"x\"\n3.000 h>s return null\n", true, false},
    {"with_its_last_line_cut", session + destruction.substr(0, destruction.size() - 1), true, true},
    {"after_a_load_that_gave_no_object",
     header + "0.000 h>s load \"d\" host\n0.000 h>s return null\n", false, false},
};
INSTANTIATE_TEST_SUITE_P(Captures, CaptureEnd, testing::ValuesIn(ends),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(CaptureEvents, RefusesAHostCallMadeInsideACallOfTheScript) {
    std::string error;
    bool endedEarly = false;
    // The extra spaces before h>s place the tick deeper than the load, inside a call of the
    // script. Only the error matters here, so the events are dropped.
    eventsOf(header + "0 h>s load \"d\" host\n0     h>s tick 1\n", error, endedEarly);
    EXPECT_EQ(error, "e.capture:3: the host called the script while the script was calling "
                     "the host; such a call cannot be replayed");
}

} // namespace
