// The mixer input panel: group choice, the arming rule, Assign, Cancel and the take flash.
#include "vantrel_fixture.h"

namespace {

// Strings the parts together in the order given. The tests compare whole lists with ==, so the
// order of the parts is part of what they demand.
Commands join(std::initializer_list<Commands> parts) {
    Commands out;
    for (const Commands& part : parts)
        out.insert(out.end(), part.begin(), part.end());
    return out;
}

// A list of one command, so it can stand alone as an expectation or be a part for join. The 2 is
// the panel whose controls these tests press.
Commands on(const std::string& control) {
    return {sheet("KQSourceSelected", 2, control)};
}
Commands off(const std::string& control) {
    return {sheet("KQSourceDeselected", 2, control)};
}
// Expected once both halves of a choice are made. Assign takes the high sheet at once, which is
// why the first tick of the flash shows the low one. Timer 1 is the one whose ticks drive the
// flash.
const Commands arm{sheet("KQ_TakeHigh", 2, "Assign"), "CE '2' 'Assign'", "ET 1 500"};
// The same two commands as cancelArmed in the other order: a group change that drops a chosen
// output sends these, while Cancel and Assign send ET first. As lists are compared in order, the
// two are not interchangeable.
const Commands disarm{"CD '2' 'Assign'", "ET 1"};
const Commands cancelArmed{"ET 1", "CD '2' 'Assign'"};

// Lighting group n and loading its 32 output names (base 32n - 32, given for huge n).
Commands group(int n, long long base) {
    // Gives 65 commands: the lit group, then an RN and a text for each of the 32 outputs. For
    // group 3 the base is 64, so Out_5 asks for index 69.
    Commands out{sheet("KQGroupSelected", 2, "Dest_" + std::to_string(n))};
    // Lives across the loop: where hostName gives no reply, the output is expected to show the
    // name of the one before it, or an empty text if none has replied yet. Moving it inside would
    // change the expectation.
    std::string name;
    for (int i = 1; i <= 32; ++i) {
        const long long index = base + i;
        out.push_back("RN 7 3 " + std::to_string(index));
        // The cast holds for the largest group used, 67108863, which ends at index 2147483616,
        // just under the limit of int; group 67108864 would end at 2147483648, beyond it.
        if (auto reply = hostName(sdiDevice, 3, static_cast<int>(index)))
            name = *reply;
        out.push_back(text(name, 2, "Out_" + std::to_string(i)));
    }
    return out;
}
// Group 1 has base 0 and group 2 base 32; 32LL has the product worked out in long long.
Commands group(int n) {
    return group(n, 32LL * n - 32);
}
Commands leaveGroup(int n) {
    return {sheet("KQGroupDeselected", 2, "Dest_" + std::to_string(n))};
}

// One press and the complete list of commands it must send, in order; an empty list demands that
// nothing is sent.
struct Step {
    const char* control;
    Commands expected;
};

// The steps run on one panel without a reset, so a later step's list depends on what earlier ones
// left lit or armed.
struct SequenceCase {
    const char* name;
    std::vector<Step> steps;
};

class MixerSequence : public VantrelTest, public ::testing::WithParamInterface<SequenceCase> {};

// The sequences count on group 1 being lit and nothing chosen after startQuiet: a first press of
// Dest_3 must unlight Dest_1, while a first press of Out_5 unlights nothing. A failed press does
// not stop the sequence, and the trace tells its number.
TEST_P(MixerSequence, SendsPerPress) {
    startQuiet();
    int n = 0;
    for (const Step& step : GetParam().steps) {
        SCOPED_TRACE(testing::Message() << "press " << ++n << ": " << step.control);
        EXPECT_EQ(press("2", step.control), step.expected);
    }
}

// An output or Disconnect on one side and a mixer input on the other arm Assign, in whichever
// order they come. Changing either half while armed, or pressing the same one again, unlights the
// old, lights the new and sends arm afresh with no disarm before it. Out_5 means another output in
// another group, so a group change drops it and disarms; Disconnect belongs to no group, so it
// survives the change and the Assign that follows still writes 0 with 107.
INSTANTIATE_TEST_SUITE_P(
    Arming, MixerSequence,
    ::testing::Values(
        SequenceCase{"MixerInputThenOutput",
                     {{"MixIn_7", on("MixIn_7")}, {"Out_5", join({on("Out_5"), arm})}}},
        SequenceCase{"OutputThenMixerInput",
                     {{"Out_5", on("Out_5")}, {"MixIn_7", join({on("MixIn_7"), arm})}}},
        SequenceCase{"DisconnectThenMixerInput",
                     {{"Disconnect", on("Disconnect")}, {"MixIn_1", join({on("MixIn_1"), arm})}}},
        SequenceCase{"AnotherOutputRestarts",
                     {{"Out_5", on("Out_5")},
                      {"MixIn_7", join({on("MixIn_7"), arm})},
                      {"Out_6", join({off("Out_5"), on("Out_6"), arm})}}},
        SequenceCase{"SameOutputAgainRestarts",
                     {{"MixIn_7", on("MixIn_7")},
                      {"Out_5", join({on("Out_5"), arm})},
                      {"Out_5", join({off("Out_5"), on("Out_5"), arm})}}},
        SequenceCase{"AnotherMixerInputRestarts",
                     {{"Out_5", on("Out_5")},
                      {"MixIn_7", join({on("MixIn_7"), arm})},
                      {"MixIn_8", join({off("MixIn_7"), on("MixIn_8"), arm})}}},
        SequenceCase{
            "MixerInputsAloneNeverArm",
            {{"MixIn_7", on("MixIn_7")}, {"MixIn_7", join({off("MixIn_7"), on("MixIn_7")})}}},
        SequenceCase{"DisconnectReplacesOutput",
                     {{"Out_5", on("Out_5")},
                      {"MixIn_7", join({on("MixIn_7"), arm})},
                      {"Disconnect", join({off("Out_5"), on("Disconnect"), arm})}}},
        SequenceCase{
            "OutputReplacesDisconnect",
            {{"Disconnect", on("Disconnect")}, {"Out_3", join({off("Disconnect"), on("Out_3")})}}},
        SequenceCase{"GroupChangeWithOutputDisarms",
                     {{"Out_5", on("Out_5")},
                      {"MixIn_7", join({on("MixIn_7"), arm})},
                      {"Dest_2", join({leaveGroup(1), off("Out_5"), disarm, group(2)})},
                      // The old output's value is gone with it: nothing to assign.
                      {"Assign", {}}}},
        SequenceCase{"GroupChangeWithDisconnectStaysArmed",
                     {{"Disconnect", on("Disconnect")},
                      {"MixIn_7", join({on("MixIn_7"), arm})},
                      {"Dest_2", join({leaveGroup(1), group(2)})},
                      {"Assign", join({{write(tallyDevice, "0", 107, true)},
                                       cancelArmed,
                                       off("MixIn_7"),
                                       off("Disconnect")})}}},
        SequenceCase{
            "GroupChangeUnarmedOutput",
            {{"Out_5", on("Out_5")}, {"Dest_3", join({leaveGroup(1), off("Out_5"), group(3)})}}},
        SequenceCase{"SameGroupReloads", {{"Dest_1", join({leaveGroup(1), group(1)})}}},
        SequenceCase{"CancelArmed",
                     {{"Out_5", on("Out_5")},
                      {"MixIn_7", join({on("MixIn_7"), arm})},
                      {"Cancel", join({cancelArmed, off("MixIn_7"), off("Out_5")})},
                      {"Cancel", {}},
                      {"Assign", {}}}},
        SequenceCase{"CancelUnarmedDisconnect",
                     {{"Disconnect", on("Disconnect")}, {"Cancel", off("Disconnect")}}},
        SequenceCase{"OtherControl", {{"Logo", {}}, {"Src_1", {}}}}),
    [](const ::testing::TestParamInfo<SequenceCase>& info) { return info.param.name; });

// The write pairs the output's index with 100 plus the mixer input: Out_5 in group 3 is 32 * 2 + 5
// = 69 and MixIn_7 is 107, while Disconnect gives 0. The last controls, Out_32 and MixIn_36, give
// 32 and 136. After the write come the timer and Assign commands, then the mixer input is unlit,
// then the output, and the choice is gone.
INSTANTIATE_TEST_SUITE_P(
    Assign, MixerSequence,
    ::testing::Values(
        SequenceCase{"GroupOutputMixerInput",
                     {{"Dest_3", join({leaveGroup(1), group(3)})},
                      {"Out_5", on("Out_5")},
                      {"MixIn_7", join({on("MixIn_7"), arm})},
                      {"Assign", join({{write(tallyDevice, "69", 107, true)},
                                       cancelArmed,
                                       off("MixIn_7"),
                                       off("Out_5")})},
                      // Idle again: Assign is ignored, and a new choice starts from nothing.
                      {"Assign", {}},
                      {"Out_5", on("Out_5")},
                      {"MixIn_7", join({on("MixIn_7"), arm})}}},
        SequenceCase{"Disconnect",
                     {{"Disconnect", on("Disconnect")},
                      {"MixIn_12", join({on("MixIn_12"), arm})},
                      {"Assign", join({{write(tallyDevice, "0", 112, true)},
                                       cancelArmed,
                                       off("MixIn_12"),
                                       off("Disconnect")})}}},
        SequenceCase{"LastOutputLastInput",
                     {{"Out_32", on("Out_32")},
                      {"MixIn_36", join({on("MixIn_36"), arm})},
                      {"Assign", join({{write(tallyDevice, "32", 136, true)},
                                       cancelArmed,
                                       off("MixIn_36"),
                                       off("Out_32")})}}},
        SequenceCase{"BeforeAnyChoice", {{"Assign", {}}}}),
    [](const ::testing::TestParamInfo<SequenceCase>& info) { return info.param.name; });

// Buttons outside the panel's outputs and mixer inputs change nothing, armed or not.
INSTANTIATE_TEST_SUITE_P(
    Ignored, MixerSequence,
    ::testing::Values(SequenceCase{"OutputsOutOfRange",
                                   {{"Out_5", on("Out_5")},
                                    {"MixIn_7", join({on("MixIn_7"), arm})},
                                    {"Out_0", {}},
                                    {"Out_33", {}},
                                    {"Out_99999999999", {}},
                                    {"Out_", {}},
                                    {"Assign", join({{write(tallyDevice, "5", 107, true)},
                                                     cancelArmed,
                                                     off("MixIn_7"),
                                                     off("Out_5")})}}},
                      SequenceCase{"OutputOutOfRangeKeepsDisconnect",
                                   {{"Disconnect", on("Disconnect")},
                                    {"Out_40", {}},
                                    {"MixIn_2", join({on("MixIn_2"), arm})}}},
                      SequenceCase{"MixerInputsOutOfRange",
                                   {{"Out_5", on("Out_5")},
                                    {"MixIn_7", join({on("MixIn_7"), arm})},
                                    {"MixIn_0", {}},
                                    {"MixIn_37", {}},
                                    {"MixIn_99999999999", {}},
                                    {"Assign", join({{write(tallyDevice, "5", 107, true)},
                                                     cancelArmed,
                                                     off("MixIn_7"),
                                                     off("Out_5")})}}},
                      SequenceCase{"MixerInputOutOfRangeDoesNotArm",
                                   {{"Out_5", on("Out_5")}, {"MixIn_37", {}}, {"Assign", {}}}}),
    [](const ::testing::TestParamInfo<SequenceCase>& info) { return info.param.name; });

// Group numbers are unbounded; huge ones stay inside int for every number derived from them.
INSTANTIATE_TEST_SUITE_P(
    HugeGroups, MixerSequence,
    ::testing::Values(SequenceCase{"Largest",
                                   {{"Dest_99999999999", join({leaveGroup(1), group(67108863)})},
                                    {"Out_32", on("Out_32")},
                                    {"Disconnect", join({off("Out_32"), on("Disconnect")})},
                                    {"Out_32", join({off("Disconnect"), on("Out_32")})},
                                    {"MixIn_1", join({on("MixIn_1"), arm})},
                                    {"Assign", join({{write(tallyDevice, "2147483616", 101, true)},
                                                     cancelArmed,
                                                     off("MixIn_1"),
                                                     off("Out_32")})},
                                    {"Dest_2", join({leaveGroup(67108863), group(2)})}}},
                      // A minus is no sign, so the group stays as large as it can be.
                      SequenceCase{
                          "HugeWithMinus",
                          {{"Dest_-99999999999", join({leaveGroup(1), group(67108863)})}}}),
    [](const ::testing::TestParamInfo<SequenceCase>& info) { return info.param.name; });

// The numbers in control ids are runs of digits: a minus before one is no sign.
INSTANTIATE_TEST_SUITE_P(
    Numbers, MixerSequence,
    ::testing::Values(SequenceCase{"MinusIsNoSign",
                                   {{"Out_-1", on("Out_1")},
                                    {"MixIn_-7", join({on("MixIn_7"), arm})},
                                    {"Dest_-2",
                                     join({leaveGroup(1), off("Out_1"), disarm, group(2)})}}},
                      // Group 0 is unbounded like any other: base -32, and as selectedGroup 0
                      // means none is lit, the next group change unlights nothing.
                      SequenceCase{"GroupZero",
                                   {{"Dest_0", join({leaveGroup(1), group(0)})},
                                    {"Out_1", on("Out_1")},
                                    {"MixIn_1", join({on("MixIn_1"), arm})},
                                    {"Assign", join({{write(tallyDevice, "-31", 101, true)},
                                                     cancelArmed,
                                                     off("MixIn_1"),
                                                     off("Out_1")})},
                                    {"Dest_2", group(2)}}}),
    [](const ::testing::TestParamInfo<SequenceCase>& info) { return info.param.name; });

// Follows the whole flash tick by tick. Arming showed the high sheet, so the first tick, with 19
// left, shows the low one and the two alternate down to low with 1 left. The twentieth shows high,
// stops the timer and disables Assign.
TEST_F(VantrelTest, TwentyTicksFlashThenDisableAssign) {
    startQuiet();
    press("2", "Out_5");
    press("2", "MixIn_7");
    sent();
    for (int remaining = 19; remaining >= 1; --remaining) {
        SCOPED_TRACE(testing::Message() << remaining << " ticks left");
        EXPECT_EQ(tick(1),
                  (Commands{sheet(remaining % 2 ? "KQ_TakeLow" : "KQ_TakeHigh", 2, "Assign")}));
    }
    EXPECT_EQ(tick(1), (Commands{sheet("KQ_TakeHigh", 2, "Assign"), "ET 1", "CD '2' 'Assign'"}));

    // Idle, with the choice still lit: Assign writes nothing, a press re-arms.
    EXPECT_EQ(press("2", "Assign"), Commands{});
    // The end of the flash disarms but keeps the choice, so the input is unlit and lit again and
    // arms at once with the Out_5 chosen before.
    EXPECT_EQ(press("2", "MixIn_7"), join({off("MixIn_7"), on("MixIn_7"), arm}));
    EXPECT_EQ(
        press("2", "Assign"),
        join({{write(tallyDevice, "5", 107, true)}, cancelArmed, off("MixIn_7"), off("Out_5")}));
}

// Fifteen ticks leave five of the first flash. Were the count carried over, the end would come on
// the fifth tick after Out_6 is pressed; the test wants nineteen plain ticks first.
TEST_F(VantrelTest, RestartedFlashCountsFromTwentyAgain) {
    startQuiet();
    press("2", "Out_5");
    press("2", "MixIn_7");
    for (int i = 0; i < 15; ++i)
        tick(1);
    press("2", "Out_6");
    sent();
    // A plain tick sends one command and the last one three, so the size is enough to tell that
    // the flash has not ended.
    for (int i = 0; i < 19; ++i)
        EXPECT_EQ(tick(1).size(), 1u) << "tick " << i + 1;
    EXPECT_EQ(tick(1), (Commands{sheet("KQ_TakeHigh", 2, "Assign"), "ET 1", "CD '2' 'Assign'"}));
}

// Ticks of other timers, however many and wherever they fall in the flash, are stopped and
// leave its count alone: the flash still ends on the twentieth tick of timer 1.
struct StrayTicksCase {
    const char* name;
    std::vector<int> before;  // timer ids ticking right after the arming
    std::vector<int> halfway; // and after ten ticks of timer 1
};

class StrayTicks : public VantrelTest, public ::testing::WithParamInterface<StrayTicksCase> {};

TEST_P(StrayTicks, LeaveTheFlashAlone) {
    const StrayTicksCase& c = GetParam();
    startQuiet();
    press("2", "Out_5");
    press("2", "MixIn_7");
    sent();
    // Each stray tick must be answered with an ET for its own id and nothing more; a sheet for
    // Assign among the commands would show that it had been taken for a tick of the flash.
    auto stray = [this](const std::vector<int>& ids) {
        for (int id : ids) {
            EXPECT_EQ(tick(id), (Commands{"ET " + std::to_string(id)})) << "timer " << id;
        }
    };
    stray(c.before);
    // The same pattern as in the undisturbed flash; a stray tick that was counted would swap the
    // low and high sheets from then on or bring the end forward.
    for (int remaining = 19; remaining >= 1; --remaining) {
        SCOPED_TRACE(testing::Message() << remaining << " ticks left");
        EXPECT_EQ(tick(1),
                  (Commands{sheet(remaining % 2 ? "KQ_TakeLow" : "KQ_TakeHigh", 2, "Assign")}));
        // Ten ticks have gone by here, 19 down to 10, so the strays fall in the middle of the
        // count.
        if (remaining == 10) {
            stray(c.halfway);
        }
    }
    EXPECT_EQ(tick(1), (Commands{sheet("KQ_TakeHigh", 2, "Assign"), "ET 1", "CD '2' 'Assign'"}));
}

// The ids include 0 and -1, so the rule is held for numbers that are not positive too, and several
// strays in a row check that they do not add up.
INSTANTIATE_TEST_SUITE_P(Vantrel, StrayTicks,
                         ::testing::Values(StrayTicksCase{"OneOfTimer2", {2}, {}},
                                           StrayTicksCase{"TwoBeforeTheFirst", {2, 0}, {}},
                                           StrayTicksCase{"ThreeHalfway", {}, {7, -1, 2}}),
                         [](const ::testing::TestParamInfo<StrayTicksCase>& info) {
                             return info.param.name;
                         });

// The flash does not depend on the panel in use: after a press on panel 1 the next tick still
// addresses Assign on panel 2, with the low sheet that is due first after arming.
TEST_F(VantrelTest, FlashGoesOnWhileAnotherPanelIsShown) {
    startQuiet();
    press("2", "Out_5");
    press("2", "MixIn_7");
    press("1", "StAUMD");
    sent();
    EXPECT_EQ(tick(1), (Commands{sheet("KQ_TakeLow", 2, "Assign")}));
}

} // namespace
