// Every reader of the tools' input files against what grows without bound: deep nesting (refused
// at the reader's limit, with the file, the line and the limit), very long keys and texts, very
// many entries (read whole). How their time and memory grow with it is measured by
// bench_figures (readers), not here.
#include <gtest/gtest.h>

#include <string>

#include "reader_inputs.h"

namespace panelhost {
namespace {

struct ReaderCase {
    const char* name;
    const char* reader;
    InputShape shape;
    std::size_t n;
    std::size_t entries;    // read (before a refusal)
    const char* refusal;    // how the refusal, or a side file's first problem, begins
    const char* limit = ""; // the limit the refusal names
};

constexpr std::size_t mebibyte = 1 << 20;

const ReaderCase cases[] = {
    // Deep nesting, 100 000 levels: refused where the limit is passed.
    {"FacilityDeep", "facility", InputShape::Deep, 100000, 0, "input.json:1: devices[0][0][0]",
     "holds a container nested 65 levels deep; arrays and objects nest at most 64 levels"},
    {"CaptureDeep", "capture", InputShape::Deep, 100000, 2,
     "input.capture:4: a call indented 100000 levels deep", "a capture indents at most 16 levels"},
    // A key or text of a mebibyte: read, or refused with the key cut short.
    {"FacilityLongKey", "facility", InputShape::Long, mebibyte, 0, "input.json:2: kkkkkkkkkk",
     "unknown field"},
    {"LayoutLongId", "layout", InputShape::Long, mebibyte, 1, ""},
    {"CaptureLongText", "capture", InputShape::Long, mebibyte, 4, ""},
    {"ScenarioLongText", "scenario", InputShape::Long, mebibyte, 1, ""},
    {"SideFileLongKey", "side-file", InputShape::Long, mebibyte, 0,
     "input.tap:1: unknown setting \"kkkkk"},
    // Many entries: every one read.
    {"FacilityManySlots", "facility", InputShape::Many, 100000, 100001, ""},
    {"LayoutManyLabels", "layout", InputShape::Many, 20000, 20000, ""},
    {"CaptureManyCalls", "capture", InputShape::Many, 100000, 100002, ""},
    {"ScenarioManySteps", "scenario", InputShape::Many, 100000, 100000, ""},
    {"SideFileManyLines", "side-file", InputShape::Many, 100000, 100000,
     "input.tap:2: a second \"library\""},
};

class ReaderLimits : public testing::TestWithParam<ReaderCase> {};

TEST_P(ReaderLimits, ReadsWhatGrowsOrRefusesItAtItsLimit) {
    const ReaderCase& c = GetParam();
    const auto text = readerInput(c.reader, c.shape, c.n);
    ASSERT_TRUE(text);
    const ReaderOutcome read = readInput(c.reader, *text);
    EXPECT_EQ(read.entries, c.entries);
    EXPECT_EQ(read.refusal.rfind(c.refusal, 0), 0u) << read.refusal.substr(0, 300);
    EXPECT_NE(read.refusal.find(c.limit), std::string::npos) << read.refusal.substr(0, 300);
    EXPECT_LT(read.refusal.size(), 1000u) << "a message quotes the input cut short";
}

INSTANTIATE_TEST_SUITE_P(Inputs, ReaderLimits, testing::ValuesIn(cases),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
} // namespace panelhost
