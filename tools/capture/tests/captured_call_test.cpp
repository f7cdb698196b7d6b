// A captured host call, made again, carries what was captured: recording the rebuilt call gives
// back the same line.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "capture_format.h"
#include "capture_reader.h"
#include "capture_recorder.h"
#include "captured_call.h"

namespace {

using namespace capture;

// Each entry starts at the direction; the test puts the time before it and the newline after it.
// The null forms stand at different depths (whole record, command, single text), since each has to
// come back as the same kind of null.
const char* const capturedCalls[] = {
    "h>s revertive 12 -312 \"it's \\x01\\xff\"",
    "h>s revertive null",
    "h>s press \"3\" \"MtxDest\" head \"select\" value \"012 - MON 12\"",
    "h>s press \"1\" \"x\" head \"a\" sub \"b\" sub \"\" value \"c.d=e\"",
    "h>s press null null head null unset-value null",
    "h>s press \"1\" \"x\" head \"a\" unset-value \"v\"",
    "h>s press \"1\" \"x\" head \"a\" subs 40",
    "h>s press \"1\" \"x\" command null",
    "h>s press null",
    "h>s parent \"return=myParam\"",
    "h>s parent null",
    "h>s tick -7",
    "h>s type6 data",
    "h>s type7 null",
    "h>s call 99 data",
};

class MadeAgain : public testing::TestWithParam<const char*> {};

TEST_P(MadeAgain, RecordsAsTheSameLine) {
    // The load line matches the beginLoad("", true) made below, and the call under test comes last
    // so that lines.back() finds it.
    const std::string file =
        std::string(headerLine) + "\n0 h>s load \"\" host\n0 " + GetParam() + "\n";
    std::string error;
    auto original = parseCapture(file, "calls.capture", error);
    ASSERT_TRUE(original) << error;
    const CallRecord& captured = original->lines.back();

    const std::string path = testing::TempDir() + "made_again.capture";
    {
        // The block ends the Recorder's life before the file is read back.
        Recorder recorder;
        ASSERT_TRUE(recorder.open(path, {}, error)) << error;
        recorder.beginLoad("", true);
        recorder.endLoad(true);
        CapturedCall call(captured);
        recorder.beginCall(call.data(), call.type());
        recorder.endCall(call.type(), nullptr);
    }
    auto again = readCapture(path, error);
    // Removed before the assertion, so a capture that can't be read leaves no file behind.
    std::remove(path.c_str());
    ASSERT_TRUE(again) << error;
    // A parent command's line is followed by its return.
    const CallRecord& made =
        again->lines[captured.call() == Call::Parent ? 2 : again->lines.size() - 1];
    EXPECT_TRUE(sameCall(made, captured)) << describe(made);
}

// Makes one test of each entry, so a new line in the array is a new test.
INSTANTIATE_TEST_SUITE_P(EveryKind, MadeAgain, testing::ValuesIn(capturedCalls));

} // namespace
