#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#if defined(_WIN32)
#include <process.h>
#include <windows.h>
#else
#include <sched.h>
#include <unistd.h>
#endif

#include "checks/check.h"
#include "checks/heap_growth.h"
#include "runner/check_child.h"
#include "runner/child_process.h"
#include "runner/report.h"
#include "runner/results.h"
#include "runner/runner.h"
#include "runner/usable_cpus.h"

namespace panelhost::validate {
namespace {

using namespace std::chrono_literals;

// ---- the child process runner -----------------------------------------------------------

// A forked child runs any function; on Windows the runner is tested through the checks below.
#if !defined(_WIN32)

struct ChildCase {
    // Becomes part of the GoogleTest name, so it must be unique in its table and hold no blanks or
    // punctuation. The same goes for the name field of the other case tables.
    const char* name;
    // A plain function pointer: the lambdas in the table can capture nothing and reach the test
    // only through the descriptor and the progress record.
    void (*body)(int fd, ChildProgress& progress);
    ChildOutcome::End end;
    // The signal number when end is Signalled and the exit status when it is Exited. A TimedOut
    // case never reads it, so its 0 means nothing.
    int signalOrStatus;
};

const ChildCase childCases[] = {
    {"Completes", [](int fd, ChildProgress&) { writeAll(fd, "E\n"); }, ChildOutcome::End::Exited,
     0},
    {"Aborts", [](int, ChildProgress&) { std::abort(); }, ChildOutcome::End::Signalled, SIGABRT},
    {"Segfaults",
     [](int, ChildProgress&) {
         std::signal(SIGSEGV, SIG_DFL); // whatever a sanitizer installed
         std::raise(SIGSEGV);
     },
     ChildOutcome::End::Signalled, SIGSEGV},
    {"Exits", [](int, ChildProgress&) { std::exit(3); }, ChildOutcome::End::Exited, 3},
    {"HangsInOneEvent",
     [](int, ChildProgress& progress) {
         // Marked before the wait, so that the parent can say which event the child was stuck in.
         // The test expects this number and this text back.
         progress.mark(7, "the stuck one");
         // pause() returns once a signal handler has run, so without the loop a stray signal could
         // let the child end by itself and the case would no longer time out.
         for (;;) {
             ::pause();
         }
     },
     ChildOutcome::End::TimedOut, 0},
};

class ChildProcessTest : public ::testing::TestWithParam<ChildCase> {};

// The branches follow the expected end, not the actual one. A child that ends in the wrong way
// therefore fails on its end and also on the details that were expected of it.
TEST_P(ChildProcessTest, EndsAsTheChildDid) {
    const ChildCase& c = GetParam();
    // The first limit is the time allowed without a new progress mark, the second the total. The
    // hanging case marks once and then stops, so it is ended after about 300 ms as stalled, long
    // before the 60 s.
    const ChildOutcome outcome = runInChild(c.body, 300ms, 60s);
    EXPECT_EQ(outcome.end, c.end);
    if (c.end == ChildOutcome::End::Signalled) {
        EXPECT_EQ(outcome.signal, c.signalOrStatus);
    }
    if (c.end == ChildOutcome::End::Exited) {
        EXPECT_EQ(outcome.exitStatus, c.signalOrStatus);
    }
    if (c.end == ChildOutcome::End::TimedOut) {
        EXPECT_TRUE(outcome.stalled);
        EXPECT_EQ(outcome.event, 7);
        EXPECT_EQ(outcome.eventWhat, "the stuck one");
    }
}

INSTANTIATE_TEST_SUITE_P(Ends, ChildProcessTest, ::testing::ValuesIn(childCases),
                         [](const auto& info) { return std::string(info.param.name); });

// The counterpart of the hanging case, with the limits the other way round: each turn marks a new
// index, so the 10 s without progress never pass and the total of 300 ms ends the child. The
// stalled flag is what tells the two kinds of timeout apart.
TEST(ChildProcess, ABusyChildThatKeepsMovingStopsAtTheTotalLimit) {
    const ChildOutcome outcome = runInChild(
        [](int, ChildProgress& progress) {
            for (std::int64_t i = 0;; ++i) {
                progress.mark(i, "busy");
            }
        },
        10s, 300ms);
    EXPECT_EQ(outcome.end, ChildOutcome::End::TimedOut);
    EXPECT_FALSE(outcome.stalled);
}

TEST(ChildProcess, KeepsWhatTheChildWroteAndNamesSignals) {
    // The child writes by two routes: its standard streams come back in outcome.output, and what
    // goes to fd comes back in outcome.results.
    const ChildOutcome outcome = runInChild(
        [](int fd, ChildProgress&) {
            ::write(STDERR_FILENO, "to stderr\n", 10);
            ::write(STDOUT_FILENO, "to stdout\n", 10);
            writeAll(fd, "N\tnote\n");
        },
        10s, 60s);
    EXPECT_NE(outcome.output.find("to stderr"), std::string::npos);
    EXPECT_NE(outcome.output.find("to stdout"), std::string::npos);
    // Compared whole, not searched: a byte of the standard streams that strayed into the results
    // would spoil the records parsed from them.
    EXPECT_EQ(outcome.results, "N\tnote\n");
    EXPECT_EQ(signalName(SIGSEGV), "SIGSEGV (segmentation fault)");
    EXPECT_EQ(signalName(SIGABRT), "SIGABRT (abort)");
}
#endif

// ---- the battery against test panels ------------------------------------------------------

Options optionsFor(const char* library, int strictness = 2) {
    Options options;
    options.library = library;
    options.panelDir = TEST_PANEL_DIR;
    options.strictness = strictness;
    // Fixed because the tests look for "seed 42" in messages and because the replay test needs two
    // runs with equal options.
    options.seed = 42;
    options.jobs = 4;
    return options;
}

// Picks checks in the battery's order, whatever the order of names. Tests that index the result,
// such as results[1] for "commands" after "export", lean on that. A name the battery lacks adds
// nothing and raises no error here; it comes out later as a missing result in resultOf. A name
// given twice adds its check twice.
std::vector<CheckResult> runOnly(const Options& options, const std::vector<std::string>& names) {
    std::vector<const CheckDefinition*> checks;
    for (const CheckDefinition& definition : allChecks()) {
        for (const std::string& name : names) {
            if (name == definition.name) {
                // Points into the battery's own list instead of copying, and each result leads
                // back to its check through such a definition pointer.
                checks.push_back(&definition);
            }
        }
    }
    return runChecks(checks, options, nullptr);
}

std::vector<CheckResult> runAll(const Options& options) {
    std::vector<const CheckDefinition*> checks;
    for (const CheckDefinition& definition : allChecks()) {
        checks.push_back(&definition);
    }
    return runChecks(checks, options, nullptr);
}

// The run as the validator reports it: a check that did not run says why, and a check whose
// failure stopped the others says what it found.
std::string reportOf(const std::vector<CheckResult>& results, const Options& options) {
    std::ostringstream out;
    for (const CheckResult& result : results) {
        printResult(out, result, options);
    }
    return out.str();
}

// Returns a reference into the caller's vector, so the vector must be kept in a variable for as
// long as the result is used.
const CheckResult& resultOf(const std::vector<CheckResult>& results, const std::string& name) {
    for (const CheckResult& result : results) {
        if (name == result.definition->name) {
            return result;
        }
    }
    // A missing result fails the test without ending it, since this function has a return value
    // and cannot use a fatal assertion. The static object gives the caller something valid to
    // refer to after that.
    static CheckResult none;
    ADD_FAILURE() << "no result for " << name;
    return none;
}

// Joins the failures, then the warnings with a "warning: " prefix, then what the process printed.
// Callers use it both as the message of an assertion and as the text they search, so a searched
// phrase can also be met in the output.
std::string failuresOf(const CheckResult& result, const Options& options) {
    std::string text;
    for (const Failure& failure : result.failures) {
        text += describeFailure(result, failure, options) + "\n";
    }
    for (const Failure& warning : result.warnings) {
        text += "warning: " + describeFailure(result, warning, options) + "\n";
    }
    return text + result.output;
}

// How the crash of a null write is named: by its structured exception on Windows; elsewhere by
// its signal, or by the sanitizer that caught it first.
#if defined(_WIN32)
constexpr const char* crashFinding = "crashed with EXCEPTION_ACCESS_VIOLATION (access violation";
#else
constexpr const char* crashFinding = "crashed";
#endif

using Status = CheckResult::Status;

// The must-fail table of the battery: each test panel breaks one rule, and the check that holds
// the library to it must fail (or warn, for what is only suspicious) with a finding of that rule
// (or of that kind of end, for a crash or an exit). Where the panel breaks nothing else, every
// other check that holds a library to one rule passes: only the storms, which hold it to all of
// them, may fail with it.
struct PanelCase {
    const char* name;
    const char* library;
    const char* failingCheck;       // null: every check passes
    const char* rule;               // of one of its findings: a rule's name, or crash, exit, ...
    const char* finding;            // part of one of its failure (or warning) messages
    const char* passingCheck;       // a check that has nothing to find in this panel, if any
    Status status = Status::Failed; // of the failing check: Warned for what is only suspicious
    int strictness = 2;
    bool alone = false; // every other check of one rule passes
};

const PanelCase panelCases[] = {
    {"KeepsTheContract", GOOD_PANEL, nullptr, nullptr, nullptr, nullptr},
    // The gates.
    {"HasAFunctionBeforeItsDestructor", EXTRA_SLOT_PANEL, "interface", "interface",
     "destroyed the object", nullptr},
    {"ExportReturnsNullOnItsSecondCall", SECOND_EXPORT_NULL_PANEL, "export", "export",
     "the second call of the export returned null", "interface"},
    // One rule each.
    {"SendsWithANullHostToAnEarlierHost", NULL_HOST_SENDS_PANEL, "null-host", "null-host",
     "reached the host of another object while the object created with a null host ran", "export",
     Status::Failed, 2, true},
    {"SendsAfterAS", AFTER_AS_PANEL, "teardown", "teardown", "came after \"AS\"", "commands"},
    {"SendsOnAnOddTypeCode", ODD_TYPE_SENDS_PANEL, "odd-type-codes", "type-codes",
     "it must send nothing", "export", Status::Failed, 2, true},
    {"SendsOnType5WithNull", TYPE5_NULL_SENDS_PANEL, "type5-null", "type5-null",
     "it must send nothing", "export", Status::Failed, 2, true},
    {"ChangesAReplyBeforeItIsHandedBack", CHANGES_REPLY_PANEL, "parent-replies", "parent-replies",
     "before it was handed back", "export", Status::Failed, 2, true},
    {"RepliesWithAnEmptyBuffer", EMPTY_REPLY_PANEL, "parent-replies", "parent-replies",
     "the reply is an empty buffer", "export", Status::Failed, 2, true},
    {"NeverHandsAReplyBack", KEEPS_REPLY_PANEL, "hand-backs", "hand-backs", "was not handed back",
     "commands", Status::Failed, 2, true},
    {"HandsAReplyBackTwice", TWICE_PANEL, "hand-backs", "hand-backs", "a second time", "commands",
     Status::Failed, 2, true},
    {"CallsTheHostFromItsOwnThread", THREAD_PANEL, "threads", "threads", "from another thread",
     "hand-backs", Status::Failed, 2, true},
    // A call a second is seen in the long window, while the object lives and after.
    {"CallsTheHostOnceASecondFromItsOwnThread", TICKING_THREAD_PANEL, "threads", "threads",
     "came while no call into the script was running", "export", Status::Failed, 5},
    {"SendsAMalformedCommand", MALFORMED_PANEL, "commands", "commands", "malformed command",
     "hand-backs", Status::Failed, 2, true},
    {"KeepsItsParentRepliesAfterTheHandBack", LEAKY_REPLY_PANEL, "heap", "heap",
     "the library's heap keeps growing with the events", "commands", Status::Failed, 2, true},
    {"ReadsItsDeviceFromAReplyHandedBack", MISREAD_DEVICE_PANEL, "devices", "devices",
     "IR names device 0, which no SD reply gave", "hand-backs"},
    // What the library owns, and for how long: at the default strictness.
    {"WritesIntoAReplyAfterHandingItBack", WRITES_HANDED_BACK_PANEL, "reply-ownership",
     "reply-ownership", "wrote into the reply of RN 7 0 1 after handing it back: byte 0 of its",
     "export", Status::Failed, 5, true},
    {"ReadsARecordOfTheCallBefore", KEEPS_RECORD_PANEL, "records", "records",
     "the library read a button record of event ", "export", Status::Failed, 5, true},
    {"WritesAReservedWordOfARevertive", WRITES_RESERVED_PANEL, "reserved-fields", "reserved-fields",
     "the script wrote the host's reserved bytes: bytes 12 to 15 of the "
     "revertive record",
     "export", Status::Failed, 5, true},
    {"ShowsAReservedWordOfARevertive", READS_RESERVED_PANEL, "reserved-fields", "reserved-fields",
     "the command carries 1618033988", "export", Status::Failed, 5, true},
    {"KeepsOneHostForAllItsObjects", SHARED_HOST_PANEL, "own-host", "own-host",
     "reached the host of one script object during a call into another", "export", Status::Failed,
     5, true},
    // The storms: every rule, under the events of their kind.
    {"CrashesOnAPress", CRASH_PANEL, "storm-presses", "crash", crashFinding, "export"},
    {"AbortsOnAPress", ABORT_PANEL, "storm-presses", "crash", "SIGABRT (abort)", "export"},
    {"EndsTheProcessOnAPress", EXIT_PANEL, "storm-presses", "exit", "exit status 3", "export"},
    {"EndsTheProcessWithStatus0OnAPress", EXIT_ZERO_PANEL, "storm-presses", "exit",
     "the process ended (exit status 0) during the event", "export"},
    {"WritesToStandardOutput", STDOUT_PANEL, "storm-presses", "stdout",
     "bytes to the process's standard output: 'pressed ", "export", Status::Warned},
    // What the host reads of the standard output is no part of the library's heap, on Windows
    // where a thread of the host's reads it too.
    {"OnlyPrints", PRINTS_PANEL, "storm-presses", "stdout",
     "bytes to the process's standard output: 'call ", "heap", Status::Warned, 5},
    {"WritesOutsideItsRegisteredSlots", STRAY_WRITE_PANEL, "storm-presses", "write-ranges",
     "a write to slot 500 of device 12, outside every range the script registered", "export",
     Status::Warned},
    {"ReadsPastTheEndOfARevertiveText", OVER_READ_PANEL, "storm-revertives", "crash", crashFinding,
     "export"},
    {"ReturnsATextFromARevertive", RETURNS_TEXT_PANEL, "storm-revertives", "returns",
     "returned a pointer; every type but 3 returns null", "export"},
    {"RepliesWithOver64KiB", LARGE_REPLY_PANEL, "storm-parent", "large-text",
     "the reply is 70000 bytes long, over 64 KiB", "export", Status::Warned},
    {"CallsTheHostWhenItsReplyIsHandedBack", HAND_BACK_CALLS_PANEL, "storm-parent",
     "hand-back-calls", "the hand-back of the script's own reply made it call the host", "export",
     Status::Warned},
    {"TakesOverASecondForATick", SLOW_TICK_PANEL, "storm-timers", "slow-call",
     "over the bound of 1000 ms", "export", Status::Warned},
    {"ReadsANullRevertiveRecord", NULL_RECORD_PANEL, "storm-odd", "crash", crashFinding, "export"},
    {"ReadsANullRevertiveRecordInTheMixedStorm", NULL_RECORD_PANEL, "storm-mixed", "crash",
     crashFinding, "export", Status::Failed, 3},
    {"KeepsOneHostOverManyObjects", SHARED_HOST_PANEL, "storm-lifecycles", "own-host",
     "reached the host of one script object during a call into another", "export", Status::Failed,
     6},
};

// The checks that hold a library to one rule: all but the storms.
bool ofOneRule(const CheckDefinition& definition) {
    return std::string(definition.name).rfind("storm-", 0) != 0;
}

class PanelBatteryTest : public ::testing::TestWithParam<PanelCase> {};

TEST_P(PanelBatteryTest, TheRightCheckCatchesTheFault) {
    const PanelCase& c = GetParam();
    const Options options = optionsFor(c.library, c.strictness);
    const std::vector<CheckResult> results = runAll(options);
    const Strictness strictness = Strictness::at(options.strictness);
    SCOPED_TRACE("the run:\n" + reportOf(results, options));

    // Every check ran to a result of its own, also after a crash, unless a gate failed.
    ASSERT_EQ(results.size(), allChecks().size());
    const bool gateFails = c.failingCheck != nullptr && findCheck(c.failingCheck)->gate;
    for (const CheckResult& result : results) {
        if (strictness.runs(result.definition->name) && !gateFails) {
            EXPECT_NE(result.status, CheckResult::Status::Skipped)
                << result.definition->name << ": " << result.skipReason;
        }
    }
    if (c.failingCheck == nullptr) {
        for (const CheckResult& result : results) {
            if (strictness.runs(result.definition->name)) {
                EXPECT_EQ(result.status, Status::Passed) << failuresOf(result, options);
            }
        }
        return;
    }
    const CheckResult& failed = resultOf(results, c.failingCheck);
    ASSERT_EQ(failed.status, c.status) << failuresOf(failed, options);
    EXPECT_NE(failuresOf(failed, options).find(c.finding), std::string::npos)
        << failuresOf(failed, options);
    const std::vector<Failure>& findings =
        c.status == Status::Warned ? failed.warnings : failed.failures;
    EXPECT_TRUE(std::any_of(findings.begin(), findings.end(),
                            [&](const Failure& f) { return f.type() == c.rule; }))
        << "no finding of " << c.rule << ":\n"
        << failuresOf(failed, options);
    // Each failure names the check, the seed and the event.
    const std::string first = describeFailure(failed, findings.front(), options);
    EXPECT_EQ(first.rfind(std::string(c.failingCheck) + ": seed 42, event ", 0), 0u) << first;
    if (c.passingCheck != nullptr) {
        const CheckResult& passed = resultOf(results, c.passingCheck);
        EXPECT_EQ(passed.status, CheckResult::Status::Passed) << failuresOf(passed, options);
    }
    if (c.alone) {
        for (const CheckResult& result : results) {
            if (&result != &failed && ofOneRule(*result.definition) &&
                strictness.runs(result.definition->name)) {
                EXPECT_EQ(result.status, Status::Passed) << result.definition->name << ":\n"
                                                         << failuresOf(result, options);
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Panels, PanelBatteryTest, ::testing::ValuesIn(panelCases),
                         [](const auto& info) { return std::string(info.param.name); });

// The same seed gives the same verdict at the same event: a crash on a press, and a read past
// the end of a record, which its guard page turns into a crash on the spot.
struct ReplayCase {
    const char* name;
    const char* library;
    const char* check;
    const char* event; // how the failing event's description begins
};

// The blank after the word belongs to the match: the description must begin with that whole word.
const ReplayCase replayCases[] = {
    {"CrashOnAPress", CRASH_PANEL, "storm-presses", "press "},
    {"ReadPastARecord", OVER_READ_PANEL, "storm-revertives", "revertive "},
};

class ReplayTest : public ::testing::TestWithParam<ReplayCase> {};

TEST_P(ReplayTest, ASeedReproducesTheFailingEvent) {
    const ReplayCase& c = GetParam();
    const Options options = optionsFor(c.library);
    // Two complete runs with equal options. Only what follows from the seed may decide the event,
    // so anything that varies from run to run would show up as a difference between them.
    const auto first = runOnly(options, {c.check});
    const auto again = runOnly(options, {c.check});
    ASSERT_EQ(first.at(0).status, CheckResult::Status::Failed);
    ASSERT_EQ(again.at(0).status, CheckResult::Status::Failed);
    EXPECT_EQ(first[0].failures.front().kind, FailureKind::Crash);
    // Checked before the two runs are compared, since two equal indexes prove little if they do
    // not name an event.
    EXPECT_GE(first[0].failures.front().event, 0);
    EXPECT_EQ(first[0].failures.front().event, again[0].failures.front().event);
    EXPECT_EQ(first[0].failures.front().what, again[0].failures.front().what);
    EXPECT_EQ(first[0].failures.front().what.rfind(c.event, 0), 0u);
}

INSTANTIATE_TEST_SUITE_P(Seeds, ReplayTest, ::testing::ValuesIn(replayCases),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- the heap's growth --------------------------------------------------------------------

struct GrowthCase {
    const char* name;
    std::vector<std::int64_t> samples; // after a warm-up, then after each stretch
    bool keepsGrowing;
};

// Total growth does not decide. The leak of one block gains 256 bytes in eight steps of 32 and
// must be caught, while ABlockNowAndThen gains 688 in two jumps and must not. The leak that skips
// still rises in six of eight stretches, by 64 each time. FillsUntilLateThenStops climbs for five
// stretches but is flat for the last three. ComesBackFromADipStepByStep rises four times in a row,
// yet only regains its first level of 800. TooFewStretchesToTell climbs steadily, but has just
// three stretches to judge by.
const GrowthCase growthCases[] = {
    {"Steady", {800, 800, 800, 800, 800, 800, 800, 800, 800}, false},
    {"ALeakOfOneBlockAStretch", {800, 832, 864, 896, 928, 960, 992, 1024, 1056}, true},
    {"ALeakThatSkipsAStretch", {800, 864, 928, 928, 992, 1056, 1056, 1120, 1184}, true},
    {"ACacheThatFillsAndLevelsOff", {800, 2800, 3800, 4300, 4400, 4420, 4420, 4420, 4420}, false},
    {"FillsUntilLateThenStops", {800, 900, 1000, 1100, 1200, 1300, 1300, 1300, 1300}, false},
    {"ABlockNowAndThen", {800, 800, 1312, 1312, 1312, 1312, 1488, 1488, 1488}, false},
    {"DipsAndComesBack", {800, 800, 576, 800, 800, 480, 800, 800, 800}, false},
    {"ComesBackFromADipStepByStep", {800, 800, 480, 480, 480, 560, 640, 720, 800}, false},
    {"ShrinksAfterAWhile", {800, 900, 1000, 1100, 1200, 900, 800, 800, 800}, false},
    {"TooFewStretchesToTell", {800, 900, 1000, 1100}, false},
};

class GrowthTest : public ::testing::TestWithParam<GrowthCase> {};

TEST_P(GrowthTest, OnlyGrowthThatKeepsUpWithTheEventsFails) {
    const GrowthCase& c = GetParam();
    const auto verdict = heapKeepsGrowing(c.samples, 500);
    // The verdict is an optional text: present when the heap keeps growing, empty otherwise. If it
    // is there against expectation, value_or prints its reason.
    EXPECT_EQ(verdict.has_value(), c.keepsGrowing) << verdict.value_or("");
}

INSTANTIATE_TEST_SUITE_P(Samples, GrowthTest, ::testing::ValuesIn(growthCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(PanelBattery, AHangIsAFailedCheckWithItsTime) {
    Options options = optionsFor(HANG_PANEL);
    // Shortens the wait, because the timer tick of this panel never returns and the test lasts at
    // least as long as the timeout.
    options.timeout = 1s;
    const auto results = runOnly(options, {"storm-timers"});
    const CheckResult& hung = resultOf(results, "storm-timers");
    ASSERT_EQ(hung.status, CheckResult::Status::Failed);
    // Taken from the back because the hang ends the check: anything found earlier would stand
    // ahead of it.
    const Failure& failure = hung.failures.back();
    EXPECT_EQ(failure.kind, FailureKind::Timeout);
    EXPECT_NE(failure.message.find("hung"), std::string::npos) << failure.message;
    // The event the check was in when it hung, so the report points at the tick and not merely at
    // the check.
    EXPECT_EQ(failure.what.rfind("tick timer", 0), 0u) << failure.what;
}

TEST(PanelBattery, AFailedExportSkipsTheRest) {
    const Options options = optionsFor("/nonexistent/library.so");
    // Both checks are chosen because the skip of "commands" follows from the failure of "export"
    // in the same run. A library that cannot be loaded is thus reported once, not once for each
    // check.
    const auto results = runOnly(options, {"export", "commands"});
    EXPECT_EQ(resultOf(results, "export").status, CheckResult::Status::Failed);
    EXPECT_EQ(resultOf(results, "commands").status, CheckResult::Status::Skipped);
}

// ---- how many checks run at once ------------------------------------------------------------

// Holds this process (on Linux its thread, which starts the checks) to its first n CPUs while it
// lives, then gives it back those it had.
class HeldToCpus {
public:
    explicit HeldToCpus(int n) {
#if defined(_WIN32)
        DWORD_PTR system = 0;
        if (!GetProcessAffinityMask(GetCurrentProcess(), &before_, &system)) {
            return;
        }
        DWORD_PTR fewer = 0;
        int count = 0;
        for (DWORD_PTR bit = 1; bit != 0 && count < n; bit <<= 1) {
            if ((before_ & bit) != 0) {
                fewer |= bit;
                ++count;
            }
        }
        held_ = count == n && SetProcessAffinityMask(GetCurrentProcess(), fewer);
#else
        if (sched_getaffinity(0, sizeof before_, &before_) != 0) {
            return;
        }
        cpu_set_t fewer;
        CPU_ZERO(&fewer);
        int count = 0;
        for (int cpu = 0; cpu < CPU_SETSIZE && count < n; ++cpu) {
            if (CPU_ISSET(cpu, &before_)) {
                CPU_SET(cpu, &fewer);
                ++count;
            }
        }
        held_ = count == n && sched_setaffinity(0, sizeof fewer, &fewer) == 0;
#endif
    }
    ~HeldToCpus() {
        if (!held_) {
            return;
        }
#if defined(_WIN32)
        SetProcessAffinityMask(GetCurrentProcess(), before_);
#else
        sched_setaffinity(0, sizeof before_, &before_);
#endif
    }
    HeldToCpus(const HeldToCpus&) = delete;
    HeldToCpus& operator=(const HeldToCpus&) = delete;

    bool held() const {
        return held_;
    }

private:
#if defined(_WIN32)
    DWORD_PTR before_ = 0;
#else
    cpu_set_t before_;
#endif
    bool held_ = false;
};

class HeldToCpusTest : public ::testing::TestWithParam<int> {};

// Held to n CPUs, the battery runs n checks at a time by default and never more, as the runner
// counts the check processes it has started and not yet seen end. The threads check, which
// mostly waits, starts first after the gates; the results still come in the battery's order.
TEST_P(HeldToCpusTest, RunsAsManyChecksAtOnceAsItHasCpus) {
    const int cpus = GetParam();
    const HeldToCpus held(cpus);
    if (!held.held()) {
        GTEST_SKIP() << "this process cannot be held to " << cpus << " CPUs here";
    }
    EXPECT_EQ(usableCpus(), cpus);
    Options options = optionsFor(GOOD_PANEL, 1);
    options.jobs = defaultJobs();
    EXPECT_EQ(options.jobs, cpus);

    std::vector<const CheckDefinition*> checks;
    for (const CheckDefinition& definition : allChecks()) {
        checks.push_back(&definition);
    }
    std::vector<std::string> reported;
    std::vector<std::string> firstRunning;
    std::size_t mostRunning = 0;
    const auto results = runChecks(
        checks, options,
        [&](const CheckResult& result) { reported.push_back(result.definition->name); },
        [&](const RunProgress& progress) {
            if (firstRunning.empty()) {
                firstRunning.assign(progress.running.begin(), progress.running.end());
            }
            mostRunning = progress.mostRunning;
        });
    EXPECT_EQ(mostRunning, static_cast<std::size_t>(cpus));
    ASSERT_FALSE(firstRunning.empty());
    EXPECT_EQ(firstRunning.front(), "threads");
    ASSERT_EQ(reported.size(), checks.size());
    for (std::size_t i = 0; i < checks.size(); ++i) {
        EXPECT_EQ(reported[i], checks[i]->name);
        EXPECT_NE(results[i].status, CheckResult::Status::Failed) << checks[i]->name;
    }
}

INSTANTIATE_TEST_SUITE_P(Cpus, HeldToCpusTest, ::testing::Values(1, 2),
                         [](const auto& info) { return std::to_string(info.param) + "Cpus"; });

// ---- the checks without a process ---------------------------------------------------------

// What a check run here gives its sink.
class KeptFindings final : public ResultSink {
public:
    std::vector<std::int64_t> events;
    std::vector<Failure> findings;
    bool finished = false;

    // Keeps only the index, in the order of arrival, which is all the numbering test below needs.
    void beginEvent(std::int64_t index, const std::string&) override { events.push_back(index); }
    void finding(const Failure& failure) override { findings.push_back(failure); }
    void note(const std::string&) override {}
    void slowCall(const SlowCall&) override {}
    void skipped(const std::string&) override {}
    // Lets a test tell a check that ran to its end without findings from one that stopped on the
    // way.
    void ended() override { finished = true; }
};

// A check knows nothing of the process it runs in: run in this one, it numbers its events and
// gives what it finds to the sink it is given.
TEST(CheckSink, ACheckRunHereGivesItsFindingsToItsSink) {
    KeptFindings sink;
    // Runs inside the test program, so the panel must have a fault that does no harm to its
    // process: a malformed command does, a crash or an endless loop would take all the tests with
    // it. The check's name must exist, as the pointer from findCheck is dereferenced unseen.
    executeCheck(*findCheck("commands"), optionsFor(MALFORMED_PANEL), sink);
    ASSERT_TRUE(sink.finished);
    ASSERT_FALSE(sink.findings.empty());
    const Failure& first = sink.findings.front();
    EXPECT_EQ(first.rule, Rule::Commands);
    EXPECT_NE(first.message.find("malformed command"), std::string::npos) << first.message;
    // The events must count 0, 1, 2 and so on without gaps or repeats, since a finding refers to
    // its event by this number alone.
    for (std::size_t i = 0; i < sink.events.size(); ++i) {
        ASSERT_EQ(sink.events[i], static_cast<std::int64_t>(i));
    }
    // This panel sends its malformed command on a press, so the finding cannot belong to event 0,
    // the first of the run. The upper limit holds it to an event that was announced: with 10
    // events the valid indexes here are 1 to 9.
    EXPECT_GE(first.event, 1);
    EXPECT_LT(first.event, static_cast<std::int64_t>(sink.events.size()));
}

// Every check a level leaves out is one the battery has, and the highest level runs them all.
TEST(Strictness, LeavesOutOnlyChecksThereAre) {
    for (int level = lowestStrictness; level <= highestStrictness; ++level) {
        // Catches a check that was renamed in the battery but not in a level's list. Looping over
        // the data member leftOut also keeps a temporary returned by at() alive for the whole
        // loop.
        for (const std::string& name : Strictness::at(level).leftOut) {
            EXPECT_NE(findCheck(name), nullptr) << name << " at strictness " << level;
        }
    }
    EXPECT_TRUE(Strictness::at(highestStrictness).leftOut.empty());
}

// ---- the binary interface -----------------------------------------------------------------

// A library that declares the interface in the natural way, built by GCC: the native layout on
// Linux, two destructor entries before callback on Windows, where a host calls slot 1 for it.
TEST(InterfaceCheck, HoldsTheLibraryToThePlatformsLayout) {
    const Options options = optionsFor(GCC_LAYOUT_PANEL);
    const auto results = runOnly(options, {"interface", "export", "commands"});
    const CheckResult& checked = resultOf(results, "interface");
#if defined(_WIN32)
    ASSERT_EQ(checked.status, CheckResult::Status::Failed);
    const Failure& failure = checked.failures.front();
    EXPECT_EQ(failure.kind, FailureKind::Rule);
    EXPECT_EQ(failure.rule, Rule::Interface);
    // Each fragment must be in the one message. The 8 bytes are callback's two arguments on a
    // 32-bit stack, a pointer and an int of 4 bytes each, which a member function takes off
    // itself. A deleting destructor of this layout has no stack arguments and so takes off 0,
    // which is how the two are told apart.
    for (const char* words :
         {"slot 1 of the script object is its deleting destructor, not callback",
          "took 0 bytes of its 8 bytes of arguments off the caller's stack",
          "slot 0 of the interface as the scalar deleting destructor",
          "Build the library with "
          "Visual C++"}) {
        EXPECT_NE(failure.message.find(words), std::string::npos) << failure.message;
    }
    // The object destroyed itself: nothing called it again, and nothing else ran on it.
    EXPECT_EQ(resultOf(results, "export").status, CheckResult::Status::Skipped);
    // The reason names the interface check, although a bad export is otherwise what stops the
    // rest: here the export is found, and it is the object behind it that cannot be used.
    EXPECT_EQ(resultOf(results, "export").skipReason, "the interface check failed");
#else
    // With the same source the native layout must pass, and "commands" too, which shows that the
    // Windows verdict is about the layout alone.
    EXPECT_EQ(checked.status, CheckResult::Status::Passed) << failuresOf(checked, options);
    EXPECT_EQ(resultOf(results, "commands").status, CheckResult::Status::Passed);
#endif
}

#if defined(_WIN32)
TEST(InterfaceCheck, AnExportThatTakesItsOwnArgumentsFailsIt) {
    const Options options = optionsFor(STDCALL_PANEL);
    const auto results = runOnly(options, {"interface", "export"});
    const CheckResult& checked = resultOf(results, "interface");
    ASSERT_EQ(checked.status, CheckResult::Status::Failed);
    // The 8 bytes are the entry point's two pointers of 4 bytes. Under __cdecl the caller removes
    // them and the function would take 0, so 8 of 8 marks a callee that cleans up for itself.
    EXPECT_NE(checked.failures.front().message.find(
                  "load_zarn_client_script took 8 bytes of its 8 bytes of arguments off the "
                  "caller's stack: it is declared __stdcall"),
              std::string::npos)
        << checked.failures.front().message;
}
#endif

// Without a usable export there is no object to hold to a layout: the export check says why.
struct MissingExportCase {
    const char* name;
    const char* library;
    const char* finding;
};

class MissingExportTest : public ::testing::TestWithParam<MissingExportCase> {};

TEST_P(MissingExportTest, TheExportCheckSaysWhyAndTheInterfaceCheckIsSkipped) {
    const MissingExportCase& c = GetParam();
    const auto results = runOnly(optionsFor(c.library), {"interface", "export", "commands"});
    // Skipped and not Failed, and the export check still runs after it. Only a failure of the
    // interface check holds back the export check; if a skip did so too, nobody would report why
    // the library is unusable.
    EXPECT_EQ(resultOf(results, "interface").status, CheckResult::Status::Skipped);
    const CheckResult& exported = resultOf(results, "export");
    ASSERT_EQ(exported.status, CheckResult::Status::Failed);
    EXPECT_NE(exported.failures.front().message.find(c.finding), std::string::npos)
        << exported.failures.front().message;
    // The later check names the export as its reason, not the interface check, which was itself
    // skipped.
    EXPECT_EQ(resultOf(results, "commands").skipReason, "the export check failed");
}

// Two ways to have no entry point: no file at all, and a library that loads but exports the
// function under a C++ name. The finding must tell them apart, since the remedies differ.
const MissingExportCase missingExportCases[] = {
    {"NoSuchFile", "/nonexistent/library.so", "no such file"},
    {"DecoratedName", DECORATED_PANEL, "a decorated name: declare the export extern \"C\""},
};

INSTANTIATE_TEST_SUITE_P(Libraries, MissingExportTest, ::testing::ValuesIn(missingExportCases),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- a check's process --------------------------------------------------------------------

TEST(CheckChild, ItsArgumentsCarryEveryOption) {
    Options options;
    options.library = "C:\\panels\\a \"b\" c\\";
    options.panelDir = "dir with spaces";
    options.strictness = 7;
    options.seed = 18446744073709551615u;
    options.timeout = std::chrono::milliseconds(1500);
    options.slowBound = std::chrono::milliseconds(250);
    const CheckDefinition& definition = allChecks().back();
    const std::vector<std::string> arguments = checkChildArguments(definition, options);
    ASSERT_TRUE(isCheckChild(arguments));

    const CheckDefinition* read = nullptr;
    Options back;
    std::string error;
    ASSERT_TRUE(parseCheckChild(arguments, read, back, error)) << error;
    EXPECT_EQ(read, &definition);
    EXPECT_EQ(back.library, options.library);
    EXPECT_EQ(back.panelDir, options.panelDir);
    EXPECT_EQ(back.strictness, 7);
    EXPECT_EQ(back.seed, options.seed);
    EXPECT_EQ(back.timeout, options.timeout);
    EXPECT_EQ(back.slowBound, options.slowBound);

    std::vector<std::string> wrong = arguments;
    wrong[8] = "11";
    EXPECT_FALSE(parseCheckChild(wrong, read, back, error));
    wrong = arguments;
    wrong[2] = "no-such-check";
    EXPECT_FALSE(parseCheckChild(wrong, read, back, error));
}

#if defined(_WIN32)
// A library whose path needs quoting on the command line of a check's process reaches it whole.
TEST(CheckChild, ALibraryInAFolderWithBlanksIsChecked) {
    const std::filesystem::path folder =
        std::filesystem::temp_directory_path() /
        ("panelhost validate, a folder with blanks " + std::to_string(::_getpid()));
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder);
    const std::filesystem::path copy =
        folder / ("good panel" + std::filesystem::path(GOOD_PANEL).extension().string());
    std::filesystem::copy_file(GOOD_PANEL, copy);
    const auto results = runOnly(optionsFor(copy.string().c_str()), {"interface", "export"});
    EXPECT_EQ(resultOf(results, "interface").status, CheckResult::Status::Passed);
    EXPECT_EQ(resultOf(results, "export").status, CheckResult::Status::Passed);
    std::filesystem::remove_all(folder);
}
#endif

// ---- reports ------------------------------------------------------------------------------

TEST(Report, JUnitCarriesEveryCheckAsValidXml) {
    const Options options = optionsFor(MALFORMED_PANEL);
    std::vector<CheckResult> results = runOnly(options, {"export", "commands"});
    ASSERT_EQ(results.size(), 2u);
    // Put in by hand after the run, as the panel prints no such bytes. \x01 is not allowed in XML
    // and \xff\xfe is not valid UTF-8: each such byte must become one question mark, while the
    // ampersand and the angle brackets are escaped.
    results[1].output = "bytes \x01 & <tag> \xff\xfe end";
    const std::string xml = junitReport(results, options);
    EXPECT_NE(xml.find("<testcase classname=\"panelhost.validate\" name=\"export\""),
              std::string::npos);
    EXPECT_NE(xml.find("<failure type=\"commands\" message=\"commands: seed 42, event "),
              std::string::npos)
        << xml;
    EXPECT_NE(xml.find("bytes ? &amp; &lt;tag&gt; ?? end"), std::string::npos) << xml;
    EXPECT_NE(xml.find("<property name=\"seed\" value=\"42\"/>"), std::string::npos);
    EXPECT_NE(xml.find("tests=\"2\" failures=\"1\""), std::string::npos);
}

// A warning shows in the report and in JUnit; it fails the run only with --strict-warnings.
TEST(Report, WarningsFailTheRunOnlyWhenAskedTo) {
    Options options = optionsFor(STDOUT_PANEL);
    const std::vector<CheckResult> results = runOnly(options, {"export", "storm-presses"});
    ASSERT_EQ(results.size(), 2u);
    const CheckResult& warned = results[1];
    ASSERT_EQ(warned.status, CheckResult::Status::Warned) << failuresOf(warned, options);
    EXPECT_EQ(warned.warnings.front().rule, Rule::Stdout);
    // The Warned status stays as it is; whether it fails the run is worked out from the options at
    // the time of asking.
    EXPECT_FALSE(failsTheRun(warned, options));
    std::string xml = junitReport(results, options);
    EXPECT_NE(xml.find("<system-err>warning: storm-presses: seed 42, event "), std::string::npos)
        << xml;
    EXPECT_NE(xml.find("tests=\"2\" failures=\"0\""), std::string::npos) << xml;
    EXPECT_EQ(xml.find("<failure"), std::string::npos) << xml;

    // The same results are judged again without a second run. Only the option changes, and the
    // report must turn the entry under system-err into a failure and raise its count from 0 to 1.
    options.strictWarnings = true;
    EXPECT_TRUE(failsTheRun(warned, options));
    xml = junitReport(results, options);
    EXPECT_NE(xml.find("<failure type=\"stdout\" message=\"warning: storm-presses: seed 42"),
              std::string::npos)
        << xml;
    EXPECT_NE(xml.find("tests=\"2\" failures=\"1\""), std::string::npos) << xml;
}

TEST(Report, ResultLinesSurviveTabsAndLineEnds) {
    CheckResult result;
    // A tab and a line end would split a record if written as they are. The backslash before the d
    // checks that the escape character is escaped too, so that it is not read back as the start of
    // an escape.
    const std::string message = "a\tb\nc\\d";
    const std::string records =
        failureRecord({12, "press '1'", FailureKind::Rule, Rule::HandBacks, message}) + endRecord();
    EXPECT_TRUE(parseResults(records, result));
    // Fatal because the next lines index the list, and exactly one because a raw line end in the
    // message would have cut the record in two.
    ASSERT_EQ(result.failures.size(), 1u);
    EXPECT_EQ(result.failures[0].event, 12);
    EXPECT_EQ(result.failures[0].what, "press '1'");
    EXPECT_EQ(result.failures[0].rule, Rule::HandBacks);
    EXPECT_EQ(result.failures[0].message, message);
}

} // namespace
} // namespace panelhost::validate
