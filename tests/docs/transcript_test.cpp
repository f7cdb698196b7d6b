// The transcript check judges the docs' quotes, so each rule it applies has a case that breaks
// it and must fail, beside the cases that must pass.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "run_command.h"
#include "transcript.h"

namespace fs = std::filesystem;
using namespace transcripts;

namespace {

// Puts a newline after each line, so an empty list gives the empty string. The Compare test leans
// on that: a report that joins to "" means quote and output agree.
std::string joined(const std::vector<std::string>& lines) {
    std::string text;
    for (const std::string& line : lines) {
        text += line + "\n";
    }
    return text;
}

// The markers and blocks of a document: each case is a document and what the parser must say.
struct ParseCase {
    // Becomes the last part of the GoogleTest name through the lambda at the end of the
    // instantiation, so it must be unique within the suite and hold letters, digits and
    // underscores alone.
    const char* name;
    const char* text;
    const char* error; // a part of the one error expected; nullptr: none
};

class Parse : public testing::TestWithParam<ParseCase> {};

// Runs once for each ParseCase. The name given to the parser, doc.md, is what the expected texts
// begin with, as in "doc.md:3:".
TEST_P(Parse, SaysWhatIsWrongWithTheMarkers) {
    const ParseCase& c = GetParam();
    const Document document = parseDocument("doc.md", c.text);
    if (c.error == nullptr) {
        EXPECT_TRUE(document.errors.empty()) << joined(document.errors);
    } else {
        // Exactly one error, so a mistake that sets off a second, misleading message fails as
        // well. It is an ASSERT because the next line reads errors[0].
        ASSERT_EQ(document.errors.size(), 1u) << joined(document.errors);
        EXPECT_NE(document.errors[0].find(c.error), std::string::npos) << document.errors[0];
    }
}

INSTANTIATE_TEST_SUITE_P(
    Docs, Parse,
    testing::Values(
        ParseCase{"marked_blocks",
                  "<!-- output: echo a -->\n```\na\n```\n"
                  "<!-- not output: a scenario file -->\n```\npress 1 A\n```\n"
                  "<!-- recorded: bench -->\n```\n2024-01-01\n```\n",
                  nullptr},
        ParseCase{"an_ordinary_comment_is_no_marker",
                  "<!-- a note -->\n<!-- output: echo a -->\n```\na\n```\n", nullptr},
        ParseCase{"unmarked_block", "text\n\n```\nwhat some command printed\n```\n",
                  "doc.md:3: a block with no marker"},
        ParseCase{"unmarked_block_in_a_list", "- item\n\n  ```\nout\n  ```\n",
                  "doc.md:3: a block with no marker"},
        ParseCase{"marker_without_block", "<!-- output: echo a -->\n\nsome prose\n",
                  "doc.md:1: a marker with no fenced block after it"},
        ParseCase{"marker_at_the_end", "text\n<!-- output: echo a -->\n",
                  "doc.md:2: a marker with no block after it"},
        ParseCase{"unknown_option", "<!-- output: echo a\n     stauts: 1 -->\n```\na\n```\n",
                  "doc.md:2: unknown line in the marker: \"stauts: 1\""},
        ParseCase{"bad_status", "<!-- output: echo a\n status: one -->\n```\na\n```\n",
                  "status takes an exit status"},
        ParseCase{"bad_tolerance", "<!-- output: echo a\n tolerance: 3 -->\n```\na\n```\n",
                  "tolerance takes a share"},
        ParseCase{"vary_without_pattern", "<!-- output: echo a\n vary time -->\n```\na\n```\n",
                  "has no colon"},
        ParseCase{"vary_with_a_bad_pattern",
                  "<!-- output: echo a\n vary time: [0-9 -->\n```\na\n```\n",
                  "is no regular expression"},
        ParseCase{"not_output_says_why", "<!-- not output: -->\n```\nx\n```\n",
                  "\"not output:\" says what the block is"},
        ParseCase{"no_command", "<!-- output: -->\n```\na\n```\n", "names no command"},
        ParseCase{"dollar_line_names_the_command", "<!-- output: -->\n```\n$ echo a\na\n```\n",
                  nullptr},
        ParseCase{"dollar_line_and_marker_differ",
                  "<!-- output: echo a -->\n```\n$ echo b\na\n```\n",
                  "doc.md:3: the block shows \"$ echo b\" but its marker runs \"echo a\""},
        ParseCase{"indented_block", "Some text:\n\n    what a command printed\n",
                  "doc.md:3: a block indented by four blanks"},
        ParseCase{"indented_list_continuation_is_prose", "- an item\n\n    that goes on\n",
                  nullptr},
        ParseCase{"unclosed_block", "<!-- output: echo a -->\n```\na\n", "not closed"}),
    [](const auto& info) { return std::string(info.param.name); });

// A plain TEST may share the name Parse with the fixture above, because the parameterized suite is
// registered as Docs/Parse and the two never become one suite.
TEST(Parse, ReadsTheMarkersOptions) {
    const Document document = parseDocument("doc.md", "  <!-- output: panelhost --x\n"
                                                      "       status: 2\n"
                                                      "       stream: stderr\n"
                                                      "       setup: touch a\n"
                                                      "       vary the time: [0-9]+ s\n"
                                                      "       tolerance: 3%\n"
                                                      "       until: ready\n"
                                                      "       in: release\n"
                                                      "       recorded -->\n"
                                                      "  ```\n"
                                                      "  $ panelhost --x\n"
                                                      "    indented\n"
                                                      "  ```\n");
    ASSERT_TRUE(document.errors.empty()) << joined(document.errors);
    // Stops the test here if the block was not found, since everything below reads blocks[0].
    ASSERT_EQ(document.blocks.size(), 1u);
    const Block& b = document.blocks[0];
    EXPECT_EQ(b.command, "panelhost --x");
    EXPECT_EQ(b.status, 2);
    EXPECT_EQ(b.stream, Stream::Stderr);
    // A list, though this marker has one setup line.
    EXPECT_EQ(b.setup, std::vector<std::string>{"touch a"});
    ASSERT_EQ(b.vary.size(), 1u);
    EXPECT_EQ(b.vary[0].name, "the time");
    // The percentage is kept as a share: 3% is read as 0.03.
    EXPECT_DOUBLE_EQ(*b.tolerance, 0.03);
    EXPECT_EQ(b.until, "ready");
    EXPECT_TRUE(b.inRelease && b.recorded && b.dollarLine);
    // The fence's own indent of two blanks is taken off each line, so four blanks before the word
    // leave two. The dollar line is not among the lines, as it is the command and no output.
    EXPECT_EQ(b.lines, std::vector<std::string>{"  indented"});
    EXPECT_EQ(b.markerLine, 1);
    // The first line inside the fence, which here is the dollar line, although that line is not
    // kept in b.lines.
    EXPECT_EQ(b.firstLine, 11);
    EXPECT_EQ(b.endLine, 13);
}

// A quote against what its command printed: each case a block and an output, and whether they
// must agree; a disagreement must name the quote's line.
struct CompareCase {
    const char* name;
    const char* markdown;
    // The printed lines without their newlines; an empty list is a command that printed nothing.
    std::vector<std::string> output;
    const char* report; // nullptr: they agree; else a part of the report
};

class Compare : public testing::TestWithParam<CompareCase> {};

// Parses the markdown, then compares its one block with the given output. The parse has to be free
// of errors first, so that a failure here speaks of the comparison and not of a badly written
// case.
TEST_P(Compare, HoldsTheQuoteToTheOutput) {
    const CompareCase& c = GetParam();
    const Document document = parseDocument("doc.md", c.markdown);
    ASSERT_TRUE(document.errors.empty()) << joined(document.errors);
    ASSERT_EQ(document.blocks.size(), 1u);
    const std::string report = joined(compareQuote(document, document.blocks[0], c.output));
    if (c.report == nullptr) {
        EXPECT_EQ(report, "");
    } else {
        EXPECT_NE(report.find(c.report), std::string::npos) << report;
    }
}

#define BLOCK(marker, body) "<!-- " marker " -->\n```\n" body "```\n"

INSTANTIATE_TEST_SUITE_P(
    Docs, Compare,
    testing::Values(
        CompareCase{"whole_output", BLOCK("output: x", "one\ntwo\n"), {"one", "two"}, nullptr},
        CompareCase{"one_character_changed",
                    BLOCK("output: x", "one\ntwo\n"),
                    {"one", "twp"},
                    "doc.md:4 - two\n    output line 2 + twp"},
        CompareCase{"a_line_more_printed",
                    BLOCK("output: x", "one\n"),
                    {"one", "two"},
                    "output line 2 + two"},
        CompareCase{
            "a_line_less_printed", BLOCK("output: x", "one\ntwo\n"), {"one"}, "doc.md:4 - two"},
        CompareCase{"nothing_printed", BLOCK("output: x", "one\n"), {}, "doc.md:3 - one"},
        CompareCase{"dollar_line_is_no_output", BLOCK("output:", "$ x\none\n"), {"one"}, nullptr},
        CompareCase{"excerpt",
                    BLOCK("output: x", "...\nb\nc\n...\ne\n...\n"),
                    {"a", "b", "c", "d", "e", "f"},
                    nullptr},
        CompareCase{"excerpt_out_of_order",
                    BLOCK("output: x", "...\ne\n...\nb\n...\n"),
                    {"a", "b", "c", "d", "e"},
                    "the lines from doc.md:6 are not in the output"},
        CompareCase{"excerpt_lines_apart",
                    BLOCK("output: x", "...\nb\nd\n...\n"),
                    {"a", "b", "c", "d", "e"},
                    "output line 3 + c"},
        CompareCase{"first_lines_stand_for_the_first",
                    BLOCK("output: x", "b\n...\n"),
                    {"a", "b"},
                    "the quote's first lines stand for the output's first"},
        CompareCase{"last_lines_stand_for_the_last",
                    BLOCK("output: x", "...\na\n"),
                    {"a", "b"},
                    "the quote's last lines stand for the output's last"},
        CompareCase{
            "start_and_end", BLOCK("output: x", "a\n...\nd\n"), {"a", "b", "c", "d"}, nullptr},
        CompareCase{"varying_part",
                    BLOCK("output: x\n vary the time: [0-9.]+ s", "took 0.12 s\n"),
                    {"took 3.40 s"},
                    nullptr},
        CompareCase{"varying_part_is_only_its_match",
                    BLOCK("output: x\n vary the time: [0-9.]+ s", "took 0.12 s\n"),
                    {"tok 3.40 s"},
                    "doc.md:4 - took 0.12 s"},
        CompareCase{"varying_part_the_quote_lacks",
                    BLOCK("output: x\n vary the time: [0-9.]+ s", "took long\n"),
                    {"took long"},
                    "doc.md:1: vary the time: \"[0-9.]+ s\" matches nothing in the quote"},
        CompareCase{"numbers_within_tolerance",
                    BLOCK("output: x\n tolerance: 3%", "  Vantrel: 385 936 instructions\n"),
                    {"  Vantrel: 391 020 instructions"},
                    nullptr},
        CompareCase{"numbers_past_tolerance",
                    BLOCK("output: x\n tolerance: 3%", "  ratio: 10.1 (at most 5)\n"),
                    {"  ratio: 10.5 (at most 5)"},
                    "doc.md:4 - "},
        CompareCase{"tolerance_is_for_numbers_alone",
                    BLOCK("output: x\n tolerance: 3%", "  1 115 commands\n"),
                    {"  1 115 calls"},
                    "doc.md:4 - "},
        CompareCase{"numbers_must_match_without_tolerance",
                    BLOCK("output: x", "  385 936 instructions\n"),
                    {"  385 937 instructions"},
                    "doc.md:3 - "}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Recorded, BeginsWithWhenItWasMeasured) {
    // True when the document parses without errors into one block and that block has a stamp. The
    // checks run from left to right, so blocks[0] is read only once it is known to exist.
    const auto stamped = [](const char* text) {
        const Document d = parseDocument("doc.md", text);
        return d.errors.empty() && d.blocks.size() == 1 && hasStamp(d.blocks[0]);
    };
    // Two forms count as a stamp: a line that is the date and time alone, with its offset, and a
    // sentence that holds them.
    EXPECT_TRUE(stamped(BLOCK("recorded: b", "2027-01-04T08:28:33+00:00\nRun on (15 X)\n")));
    EXPECT_TRUE(stamped(BLOCK("recorded: b", "measured 2027-01-04 08:28 UTC on 15 cores\n")));
    EXPECT_FALSE(stamped(BLOCK("recorded: b", "BM_Startup 21 us\n")));
    // A block with no lines has no first line to look at, and must give false.
    EXPECT_FALSE(stamped(BLOCK("recorded: b", "")));
}

// Of five links two are kept. The web address, the link inside a code span, the anchor into the
// same page and the link inside a fenced block are all passed over.
TEST(Links, AreTakenFromTheProseAlone) {
    const Document document = parseDocument(
        "doc.md", "See [the guide](docs/guide.md#the-host-s) and [a site](https://x.example),\n"
                  "`[not a link](code.md)` and [this page](#top).\n"
                  "<!-- not output: a tree -->\n```\n[in a block](block.md)\n```\n"
                  "[the format](../capture/CAPTURE.md)\n");
    const std::vector<Link> links = linksOf(document);
    // Asserted, since both entries are indexed below.
    ASSERT_EQ(links.size(), 2u);
    EXPECT_EQ(links[0].line, 1);
    EXPECT_EQ(links[0].path, "docs/guide.md");
    EXPECT_EQ(links[0].anchor, "the-host-s");
    EXPECT_EQ(links[1].line, 7);
    EXPECT_EQ(links[1].path, "../capture/CAPTURE.md");
    // A link without a # has an empty anchor, not a missing entry.
    EXPECT_EQ(links[1].anchor, "");
}

// Each heading goes to lower case, its blanks become hyphens, and the apostrophe, the comma and
// the backticks drop out while its own hyphens stay. The # line inside the fence is no heading, so
// three anchors come from four such lines.
TEST(Links, AnchorsAreTheHeadingsAsAForgeNamesThem) {
    EXPECT_EQ(anchorsOf("# Top\n## The host's answers\n```\n# not a heading\n```\n"
                        "### `--to-scenario`, the writer\n"),
              (std::vector<std::string>{"top", "the-hosts-answers", "--to-scenario-the-writer"}));
}

// The folders lie inside each other and are added shortest first, yet the longest that fits must
// win. Were /home/u/src replaced first, the checkout path would come out as
// /src/vantrel/build/linux/tests/docs/work/x/checkout/panel instead of /src/vantrel/panel.
TEST(PathWords, NamesTheFoldersAsTheDocsDo) {
    PathWords words;
    words.add("/home/u/src", "/src/vantrel");
    words.add("/home/u/src/build/linux", "/src/vantrel/build/linux");
    words.add("/home/u/src/build/linux/tests/docs/work/x/checkout", "/src/vantrel");
    EXPECT_EQ(words.apply("at /home/u/src/build/linux/tests/docs/work/x/checkout/panel and "
                          "/home/u/src/build/linux/lib and /home/u/src/tools"),
              "at /src/vantrel/panel and /src/vantrel/build/linux/lib and /src/vantrel/tools");
}

TEST(RunCommand, KeepsTheStreamsAndTheStatus) {
    CommandOptions options;
    // With the options as they start, both streams land in merged in the order they were written,
    // and the shell's exit status comes through unchanged.
    const CommandRun both = runCommand("echo out; echo err >&2; exit 3", options);
    EXPECT_EQ(both.merged, "out\nerr\n");
    EXPECT_EQ(both.status, 3);
    // From here on out and err are kept apart. The same options object is used to the end of the
    // test, so this setting also holds for the last command, which reads out.
    options.oneStream = false;
    const CommandRun apart = runCommand("echo out; echo err >&2", options);
    EXPECT_EQ(apart.out, "out\n");
    EXPECT_EQ(apart.err, "err\n");
    EXPECT_EQ(apart.status, 0);
    options.environment = {{"GREETING", "hello"}};
    // The root folder makes the answer of pwd the same on each machine.
    options.directory = "/";
    EXPECT_EQ(runCommand("echo $GREETING; pwd", options).out, "hello\n/\n");
}

// A server does not end by itself, so the command is stopped once its output holds the text in
// until, and what it prints while stopping is still collected.
TEST(RunCommand, StopsAServerOnceItSaysItRuns) {
    CommandOptions options;
    options.until = "listening";
    const auto start = std::chrono::steady_clock::now();
    // The shell traps TERM, says so and exits with 0; without a signal it would loop for good. A
    // shell runs a trap only after the command in front has ended, so the short sleep keeps the
    // stop quick.
    const CommandRun run = runCommand(
        "sh -c \"trap 'echo stopped; exit 0' TERM; echo listening; while :; do sleep 0.05; done\"",
        options);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(20));
    // The word stopped shows that the command got TERM and time to act on it; a KILL could not be
    // trapped and would leave listening alone.
    EXPECT_EQ(run.merged, "listening\nstopped\n");
    EXPECT_EQ(run.status, 0);
}

TEST(RunCommand, EndsACommandThatHangs) {
    CommandOptions options;
    // One second against a sleep of thirty, so only the timeout can end the command early.
    options.timeoutSeconds = 1;
    const CommandRun run = runCommand("sleep 30", options);
    EXPECT_TRUE(run.timedOut);
}

// The program on whole documents: the exit status, a setup that fails, a command that prints
// something else, and what it names on the way.
struct ProgramCase {
    // Names the test and also the case's folder under the temporary folder.
    const char* name;
    const char* markdown;
    int status;
    const char* said; // a part of what it prints
};

class Program : public testing::TestWithParam<ProgramCase> {};

// Runs the real program on a small tree made for the case, with its output caught in a log, then
// checks the exit status and a part of what it said.
TEST_P(Program, FailsADocumentThatDoesNotHold) {
    const ProgramCase& c = GetParam();
    const fs::path dir = fs::path(testing::TempDir()) / ("doc_transcripts_" + std::string(c.name));
    // Clears what an earlier run left, such as a file made by a setup, which could let a case pass
    // without its setup.
    fs::remove_all(dir);
    // This folder stays empty, while marker.txt is written to the folder given as --build. The
    // case holds reads build/linux/marker.txt, so it passes only if the program lets build/linux
    // stand for the build folder.
    fs::create_directories(dir / "source" / "build" / "linux");
    fs::create_directories(dir / "build");
    // The stream is a temporary that closes at the end of the statement, so the text is on disk
    // before the program starts.
    std::ofstream(dir / "build" / "marker.txt") << "built\n";
    const fs::path doc = dir / "source" / "doc.md";
    std::ofstream(doc) << c.markdown;
    const std::string log = (dir / "log").string();
    // Standard output is sent to the log first and standard error after it, so the log holds both.
    const std::string command = std::string(DOC_TRANSCRIPTS) + " --source " +
                                (dir / "source").string() + " --build " + (dir / "build").string() +
                                " --work " + (dir / "work").string() + " " + doc.string() + " >" +
                                log + " 2>&1";
    const int status = std::system(command.c_str());
    std::ifstream in(log);
    // The extra parentheses around the first iterator keep the line from being read as a function
    // declaration.
    const std::string said((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // std::system gives a wait status, not the exit code itself; WEXITSTATUS takes the code out of
    // it.
    EXPECT_EQ(WEXITSTATUS(status), c.status) << said;
    EXPECT_NE(said.find(c.said), std::string::npos) << said;
}

// A marker without a status line expects 0, so exit_status fails although its quote matches, and
// the same command with "status: 2" holds. The status is 1 whether a quote, a setup, a marker, a
// stamp or a link is at fault; the text in said tells them apart.
INSTANTIATE_TEST_SUITE_P(
    Docs, Program,
    testing::Values(
        ProgramCase{"holds", BLOCK("output: cat build/linux/marker.txt", "built\n"), 0,
                    "doc.md: 1 quotes held, 0 failures"},
        ProgramCase{"prints_something_else", BLOCK("output: echo bulit", "built\n"), 1,
                    "doc.md:3: the quote differs from what `echo bulit` printed"},
        ProgramCase{"exit_status", BLOCK("output: echo built; exit 2", "built\n"), 1,
                    "doc.md:1: `echo built; exit 2` exited with status 2, the marker says 0"},
        ProgramCase{"exit_status_named", BLOCK("output: echo built; exit 2\n status: 2", "built\n"),
                    0, "1 quotes held"},
        ProgramCase{"setup_fails", BLOCK("output: cat made\n setup: false", "made\n"), 1,
                    "doc.md:1: the setup `false` failed"},
        ProgramCase{"setup_runs_first",
                    BLOCK("output: cat made\n setup: echo made >made", "made\n"), 0,
                    "1 quotes held"},
        ProgramCase{"only_stderr",
                    BLOCK("output: echo out; echo err >&2\n stream: stderr", "err\n"), 0,
                    "1 quotes held"},
        ProgramCase{"unmarked_block", "```\nbuilt\n```\n", 1, "doc.md:1: a block with no marker"},
        ProgramCase{"recorded_without_its_stamp", BLOCK("recorded: bench", "BM_X 1 us\n"), 1,
                    "doc.md:1: a recorded bench run begins with the line that says when"},
        ProgramCase{"release_not_given", BLOCK("output: ls\n in: release", "x\n"), 1,
                    "no --release folder was given"},
        ProgramCase{"link_to_a_file_there", "[me](doc.md#a-heading)\n# A heading\n", 0,
                    "0 failures"},
        ProgramCase{"link_to_no_file", "[gone](docs/gone.md)\n", 1,
                    "doc.md:1: the link to docs/gone.md finds no such file"},
        ProgramCase{"link_to_no_heading", "see\n[me](doc.md#no-such)\n# A heading\n", 1,
                    "doc.md:2: the link to doc.md#no-such finds no such heading there"}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
