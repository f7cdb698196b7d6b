// The texts a release archive ships: the judge of their links and line ends fails each fault
// it looks for, and the unpacked archive of this tree has none.
//
//   shipped_texts_test FOLDER lf|crlf   FOLDER: the unpacked archive's one folder
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "shipped_texts.h"

namespace {

namespace fs = std::filesystem;
using shipped_texts::LineEnds;
using shipped_texts::textProblems;

std::string unpacked;
LineEnds unpackedEnds = LineEnds::Lf;

// A small archive: a guide at the top that links a reference text in guides/, which has a
// heading; files given as "PATH=TEXT" replace or add to it.
struct Fault {
    const char* name;
    LineEnds ends;
    std::vector<std::pair<const char*, const char*>> files;
    const char* problem; // what the one problem says; empty for none
};

void write(const fs::path& file, const std::string& text) {
    fs::create_directories(file.parent_path());
    std::ofstream(file, std::ios::binary) << text;
}

class ShippedTexts : public testing::TestWithParam<Fault> {};

TEST_P(ShippedTexts, AreJudgedByTheirLinksAndLineEnds) {
    const Fault& c = GetParam();
    const fs::path folder = fs::path(testing::TempDir()) / ("shipped_" + std::string(c.name));
    fs::remove_all(folder);
    const bool crlf = c.ends == LineEnds::CrLf;
    const std::string end = crlf ? "\r\n" : "\n";
    write(folder / "README.txt",
          "# Guide" + end + "See [the format](guides/format.txt#lines)." + end);
    write(folder / "guides" / "format.txt",
          "# Format" + end + "## Lines" + end + "Back to [the guide](../README.txt)." + end);
    write(folder / "tools" / "panelhost", "binary\nbytes\r\n[x](../../y)");
    for (const auto& [path, text] : c.files) {
        write(folder / path, text);
    }
    const std::vector<std::string> problems = textProblems(folder, c.ends);
    if (std::string(c.problem).empty()) {
        EXPECT_EQ(problems, std::vector<std::string>{});
    } else {
        EXPECT_THAT(problems, testing::ElementsAre(testing::HasSubstr(c.problem)));
    }
}

const Fault faults[] = {
    {"sound_with_lf", LineEnds::Lf, {}, ""},
    {"sound_with_crlf", LineEnds::CrLf, {}, ""},
    {"a_link_out_of_the_archive",
     LineEnds::Lf,
     {{"guides/x.txt", "See [the source](../../docs/developer.md).\n"}},
     "guides/x.txt:1: ../../docs/developer.md points outside the archive"},
    {"a_link_to_a_file_it_lacks",
     LineEnds::Lf,
     {{"guides/x.txt", "See [CHECKS.md](../tools/panelhost/validate/CHECKS.md).\n"}},
     "guides/x.txt:1: ../tools/panelhost/validate/CHECKS.md: the archive has no such file"},
    {"a_link_to_a_heading_it_lacks",
     LineEnds::Lf,
     {{"guides/x.txt", "\nSee [the tap](../README.txt#the-tap).\n"}},
     "guides/x.txt:2: ../README.txt has no heading #the-tap"},
    {"a_link_by_a_full_path",
     LineEnds::Lf,
     {{"x.txt", "[the build](/src/build/x.txt)\n"}},
     "x.txt:1: /src/build/x.txt is a path of the machine"},
    {"lf_in_a_windows_text",
     LineEnds::CrLf,
     {{"tap/example.tap", "a = b\r\nc = d\n"}},
     "tap/example.tap:2: ends in LF alone"},
    {"crlf_in_a_linux_text",
     LineEnds::Lf,
     {{"tools/demo.scn", "press 1 A\r\n"}},
     "tools/demo.scn:1: ends in CR LF"},
    {"a_lone_cr", LineEnds::CrLf, {{"x.md", "a\rb\r\n"}}, "x.md:1: a CR without an LF"},
    {"a_cut_last_line",
     LineEnds::Lf,
     {{"x.txt", "a\nb"}},
     "x.txt:2: the last line has no line end"},
};
INSTANTIATE_TEST_SUITE_P(Faults, ShippedTexts, testing::ValuesIn(faults),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(TheReleaseArchive, HasTextsWhoseLinksStayInsideAndWhoseLinesEndAsThePlatformsDo) {
    ASSERT_FALSE(unpacked.empty()) << "no unpacked archive named";
    ASSERT_TRUE(fs::is_directory(unpacked)) << unpacked;
    EXPECT_EQ(textProblems(unpacked, unpackedEnds), std::vector<std::string>{});
}

} // namespace

int main(int argc, char** argv) {
    testing::InitGoogleMock(&argc, argv);
    if (argc == 3) {
        unpacked = argv[1];
        unpackedEnds = std::string(argv[2]) == "crlf" ? LineEnds::CrLf : LineEnds::Lf;
    }
    return RUN_ALL_TESTS();
}
