// The recorder decodes what really crosses the channel (records, texts, ids in pointers) and
// names the reply each hand-back returns; what it writes is read back with the reader where a
// host can make the calls again.
#include <gtest/gtest.h>

#include <csignal>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "capture_format.h"
#include "capture_reader.h"
#include "capture_recorder.h"
#include "host_link/zarn_client_callback.h"
#include "test_host.h"

#if !defined(_WIN32)
#include <sys/resource.h>
#endif

namespace {

using namespace capture;

// The name becomes part of the path, so two tests with different names do not write over each
// other's file.
std::string tempFile(const std::string& name) {
    return testing::TempDir() + "recorder_" + name + ".capture";
}

// The context points at the test's now_ and is read at each call, so a test moves the clock by
// assigning to now_ without telling the recorder.
std::int64_t fixedClock(const void* context) {
    return *static_cast<const std::int64_t*>(context);
}

// A recorder writing to a file of its own, with a clock the test moves.
class RecorderTest : public testing::Test {
protected:
    // Every test of this fixture starts inside an open load: commands made before endLoad belong
    // to it and are written indented. The clock is set before beginLoad, so the load's line stands
    // at time 0 and not at the real time.
    void SetUp() override {
        path_ = tempFile(testing::UnitTest::GetInstance()->current_test_info()->name());
        std::string error;
        ASSERT_TRUE(recorder_.open(path_, {"a test"}, error)) << error;
        recorder_.setClock(fixedClock, &now_);
        recorder_.beginLoad("dir", true);
    }
    void TearDown() override { std::remove(path_.c_str()); }

    // The lines written so far, as the writer wrote them, without the time.
    std::vector<std::string> written() {
        // The file is read while the recorder still has it open, so this depends on each line
        // having reached the file when the recorder's method returns.
        std::vector<std::string> lines;
        std::ifstream in(path_, std::ios::binary);
        std::string line;
        while (std::getline(in, line)) {
            if (line != headerLine && line.rfind("#", 0) != 0) {
                // The time takes ten characters and a blank follows, so the rest starts at offset
                // 11. In "     0.000 h>s tick 7" that leaves "h>s tick 7", and an indent before
                // s>h is kept.
                lines.push_back(line.substr(11));
            }
        }
        return lines;
    }

    // The call returns at once, with no call of the script in between. A null result gives a
    // return line after a parent command only. For the other types used here nothing is written
    // unless the result is a pointer.
    void call(void* data, int type, const char* result = nullptr) {
        recorder_.beginCall(data, type);
        recorder_.endCall(type, result);
    }

    std::string path_;
    // The recorder holds the address of this field. Members are destroyed in reverse order, so
    // declaring it before the recorder keeps it alive for as long as the recorder can read it.
    std::int64_t now_ = 0;
    Recorder recorder_;
};

TEST_F(RecorderTest, DecodesTheHostsRecordsAsTheScriptReadsThem) {
    recorder_.endLoad(true);
    panel_test::RevertiveRecord revertive(12, 312, "it's 42");
    call(revertive.get(), zarn_type::revertive);
    // The command is split at its first equals sign: the head is select and the value is all of
    // "012 - MON 12".
    panel_test::ButtonRecord list("3", "MtxDest", "select=012 - MON 12");
    call(list.get(), zarn_type::button);
    // Before the first equals sign the dots separate the parts, giving the head a and the subs b,
    // an empty one and c. After it nothing is split, so d.e=f stays whole as the value.
    panel_test::ButtonRecord subs("1", "x", "a.b..c=d.e=f");
    call(subs.get(), zarn_type::button);
    char parent[] = "return=myParam";
    call(parent, zarn_type::parent, nullptr);
    // A tick carries its number in the pointer itself and not in memory it points to, so 7 is
    // passed as an address that must not be read.
    call(reinterpret_cast<void*>(std::intptr_t{7}), zarn_type::timer);
    call(nullptr, zarn_type::revertive);
    call(nullptr, zarn_type::button);
    char junk[] = "not a record";
    // For type 6 and for type 42 the recorder cannot know what the data holds. It notes only
    // whether the pointer is null, and these bytes do not show up in the lines.
    call(junk, zarn_type::type6);
    call(nullptr, zarn_type::type7);
    call(junk, 42);
    // A command coming from the host has no word of its own, so it is written with its number as
    // an odd call. Its result is noted as a pointer and not as a text, since only a parent command
    // returns a text.
    call(junk, zarn_type::command, junk);

    const std::vector<std::string> expected = {
        "h>s load \"dir\" host",
        "h>s return object",
        "h>s revertive 12 312 \"it's 42\"",
        "h>s press \"3\" \"MtxDest\" head \"select\" value \"012 - MON 12\"",
        "h>s press \"1\" \"x\" head \"a\" sub \"b\" sub \"\" sub \"c\" value \"d.e=f\"",
        "h>s parent \"return=myParam\"",
        "h>s return null",
        "h>s tick 7",
        "h>s revertive null",
        "h>s press null",
        "h>s type6 data",
        "h>s type7 null",
        "h>s call 42 data",
        "h>s call 0 data",
        "h>s return pointer",
    };
    EXPECT_EQ(written(), expected);
}

TEST_F(RecorderTest, NamesTheReplyEachHandBackReturns) {
    char sd[] = "7 0";
    char rn[] = "CAM 1";
    char ok[] = "OK";
    int stray = 0;
    // Replies are told apart by their address and not by their bytes, so each one has an array of
    // its own. Ids count up from 1 in the order the replies are given.
    recorder_.command("PI '1' 'Menu_Bar.zarn_ui'", ok, 0);
    recorder_.command("SD 'CTA SDI Router'", sd, 0);
    recorder_.command("RN 7 3 1", rn, 0);
    // The later reply, #3, goes back before #2, so the recorder has to look the address up and
    // cannot assume an order.
    recorder_.handBack(rn);
    recorder_.handBack(sd);
    recorder_.handBack(sd); // a second time: no reply of the host is out there any more
    recorder_.handBack(&stray);
    recorder_.command("RN 7 3 2", nullptr, 0);
    recorder_.handBack(nullptr);
    // The host gave the address of a reply it kept to a later one.
    recorder_.command("SD 'CTA Audio Router'", ok, 0);
    recorder_.endLoad(true);
    // Replies of a call that has returned are no longer out.
    recorder_.handBack(ok);

    char parent[] = "return=myParam";
    char reply[] = "myParam=abc";
    // The reply to the parent command comes from the script, yet it takes the next number of the
    // same count, #5, after the four replies of the host. The first hand-back names it, the second
    // finds it gone and is a stray.
    call(parent, zarn_type::parent, reply);
    call(reply, zarn_type::handBack);
    call(reply, zarn_type::handBack);
    call(nullptr, zarn_type::handBack);

    const std::vector<std::string> expected = {
        "h>s load \"dir\" host",
        "  s>h command \"PI '1' 'Menu_Bar.zarn_ui'\" => \"OK\" #1",
        "  s>h command \"SD 'CTA SDI Router'\" => \"7 0\" #2",
        "  s>h command \"RN 7 3 1\" => \"CAM 1\" #3",
        "  s>h hand-back #3",
        "  s>h hand-back #2",
        "  s>h hand-back stray",
        "  s>h hand-back stray",
        "  s>h command \"RN 7 3 2\" => null",
        "  s>h hand-back null",
        "  s>h command \"SD 'CTA Audio Router'\" => \"OK\" #4",
        "h>s return object",
        "s>h hand-back stray",
        "h>s parent \"return=myParam\"",
        "h>s return \"myParam=abc\" #5",
        "h>s hand-back #5",
        "h>s hand-back stray",
        "h>s hand-back null",
    };
    // The lines are compared as text and not through the reader, which would refuse the hand-back
    // made after the load had returned: it stands outside any call of the host and so has no
    // indent.
    EXPECT_EQ(written(), expected);
}

TEST_F(RecorderTest, TimesEachCallFromTheClock) {
    now_ = 2500;
    // The command's own start time, 1250, is written and not the clock's 2500, so the line shows
    // when the call was made and not when its reply came.
    recorder_.command("AS", nullptr, 1250);
    now_ = 3000;
    recorder_.endLoad(true);
    std::string error;
    auto capture = readCapture(path_, error);
    ASSERT_TRUE(capture) << error;
    ASSERT_EQ(capture->lines.size(), 3u);
    EXPECT_EQ(capture->lines[0].micros, 0);
    EXPECT_EQ(capture->lines[1].micros, 1250);
    EXPECT_EQ(capture->lines[2].micros, 3000);
}

TEST(Recorder, EscapesTheBytesOfItsCommentsAsThoseOfATextSoTheyKeepToTheirLine) {
    const std::string path = tempFile("comment");
    Recorder recorder;
    std::string error;
    // The comment holds a backslash, a line end, a double quote and a byte above 0x7e. A raw line
    // end would put the rest of the comment on a line of its own, which the reader would try to
    // read as a call.
    ASSERT_TRUE(recorder.open(path, {"C:\\caps\nnew\"line\xe9"}, error)) << error;
    recorder.close();
    std::string text;
    std::FILE* in = std::fopen(path.c_str(), "rb");
    ASSERT_NE(in, nullptr);
    char block[256];
    // One read of up to 256 bytes takes in the whole of this short file. It is opened as binary,
    // so the line ends compare exactly as they were written.
    text.append(block, std::fread(block, 1, sizeof block, in));
    std::fclose(in);
    std::remove(path.c_str());
    EXPECT_EQ(text, std::string(headerLine) + "\n# C:\\\\caps\\x0anew\\\"line\\xe9\n");
}

TEST(Recorder, SaysWhyAFileCannotBeMade) {
    Recorder recorder;
    std::string error;
    EXPECT_FALSE(recorder.open("no/such/dir/x.capture", {}, error));
    // Only the beginning is compared, because the reason at the end comes from the system and its
    // words differ between platforms.
    EXPECT_EQ(error.rfind("capture no/such/dir/x.capture: cannot be written: ", 0), 0u) << error;
    EXPECT_FALSE(recorder.recording());
    recorder.beginLoad("dir", true); // nothing to write to: nothing happens
    recorder.endLoad(true);
}

#if !defined(_WIN32)
// A capture that stops growing part way: the file size limit makes the next write fail.
TEST(Recorder, StopsAndSaysWhyWhenAWriteFails) {
    const std::string path = tempFile("full");
    Recorder recorder;
    std::string error;
    ASSERT_TRUE(recorder.open(path, {}, error)) << error;
    rlimit old{};
    getrlimit(RLIMIT_FSIZE, &old);
    // By default SIGXFSZ ends the process. With the signal ignored, the write past the limit fails
    // with an error that the recorder can report.
    auto oldHandler = signal(SIGXFSZ, SIG_IGN);
    rlimit small = old;
    // Only the soft limit is lowered, so it can be raised again without special rights. The
    // header's 15 bytes fit, and the load line's 90 bytes take the file to 105, past the limit of
    // 100.
    small.rlim_cur = 100;
    setrlimit(RLIMIT_FSIZE, &small);
    recorder.beginLoad("a directory long enough to pass the limit of one hundred bytes", true);
    // The limit and the handler belong to the whole process. They are put back before the first
    // check, because a failing ASSERT leaves the test at once and later tests would then run under
    // the small limit.
    setrlimit(RLIMIT_FSIZE, &old);
    signal(SIGXFSZ, oldHandler);

    EXPECT_FALSE(recorder.recording());
    ASSERT_TRUE(recorder.failed());
    EXPECT_EQ(recorder.takeError(), "capture " + path +
                                        ": cannot be written: File too large; nothing more is "
                                        "recorded");
    // Taking the error clears it, so a caller that asks after each call reports the failure once.
    EXPECT_FALSE(recorder.failed());
    recorder.endLoad(true);
    std::remove(path.c_str());
}
#endif

} // namespace
