// A captured host call, made again, carries what was captured: recording the rebuilt call gives
// back the same line. And a capture groups into the host's calls with what each made happen.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "capture_events.h"
#include "capture_format.h"
#include "capture_reader.h"
#include "capture_recorder.h"
#include "captured_call.h"

namespace {

using namespace capture;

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
    const std::string file = std::string(headerLine) + "\n0 h>s load \"\" host\n0 " + GetParam();
    std::string error;
    auto original = parseCapture(file, "calls.capture", error);
    ASSERT_TRUE(original) << error;
    const CallRecord& captured = original->lines.back();

    const std::string path = testing::TempDir() + "made_again.capture";
    {
        Recorder recorder;
        ASSERT_TRUE(recorder.open(path, {}, error)) << error;
        recorder.beginLoad("", true);
        recorder.endLoad(true);
        CapturedCall call(captured);
        recorder.beginCall(call.data(), call.type());
        recorder.endCall(call.type(), nullptr);
    }
    auto again = readCapture(path, error);
    std::remove(path.c_str());
    ASSERT_TRUE(again) << error;
    // A parent command's line is followed by its return.
    const CallRecord& made =
        again->lines[captured.call() == Call::Parent ? 2 : again->lines.size() - 1];
    EXPECT_TRUE(sameCall(made, captured)) << describe(made);
}

INSTANTIATE_TEST_SUITE_P(EveryKind, MadeAgain, testing::ValuesIn(capturedCalls));

TEST(CaptureEvents, EachHostCallHoldsTheScriptsCallsAndItsResult) {
    const std::string file = std::string(headerLine) + "\n0 h>s load \"d\" host\n"
                                                       "0   s>h command \"SD 'x'\" => \"1 0\" #1\n"
                                                       "0   s>h hand-back #1\n"
                                                       "0 h>s return object\n"
                                                       "1 h>s parent \"return=all\"\n"
                                                       "1 h>s return \"all\" #2\n"
                                                       "1 h>s hand-back #2\n"
                                                       "2 h>s destroy\n"
                                                       "2   s>h command \"AS\" => null\n";
    std::string error;
    auto capture = parseCapture(file, "e.capture", error);
    ASSERT_TRUE(capture) << error;
    auto events = eventsOf(*capture, error);
    ASSERT_TRUE(events) << error;
    ASSERT_EQ(events->size(), 4u);
    const Event& load = (*events)[0];
    EXPECT_EQ(load.call->call(), Call::Load);
    ASSERT_EQ(load.calls.size(), 2u);
    EXPECT_EQ(load.calls[1]->lineNumber, 4);
    ASSERT_NE(load.result, nullptr);
    EXPECT_EQ(load.result->as<Return>()->result, Result::Object);
    EXPECT_EQ(describe(*(*events)[1].result), "h>s return \"all\" #2");
    EXPECT_EQ((*events)[2].result, nullptr);
    EXPECT_EQ((*events)[3].calls.size(), 1u);
}

TEST(CaptureEvents, RefusesAHostCallMadeInsideACallOfTheScript) {
    const std::string file = std::string(headerLine) + "\n0 h>s load \"d\" host\n"
                                                       "0     h>s tick 1\n";
    std::string error;
    auto capture = parseCapture(file, "nested.capture", error);
    ASSERT_TRUE(capture) << error;
    EXPECT_FALSE(eventsOf(*capture, error));
    EXPECT_EQ(error, "nested.capture:3: the host called the script while the script was calling "
                     "the host; such a call cannot be replayed");
}

} // namespace
