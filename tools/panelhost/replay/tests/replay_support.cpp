/*
 * Runs scenarios through an emulator session, records each run as a capture file, and gives the
 * tests the result as a path, a parsed capture or a list of lines. File names go through temp(),
 * which puts them in a folder belonging to the running process. Recordings and opened libraries
 * sit in function-local statics, so the first test that asks pays for them and later ones share
 * them. Most helpers report trouble with EXPECT and still return a value, so a test can fail here
 * and run on with an empty result.
 */
#include "replay_support.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <system_error>
#include <vector>

#if defined(_WIN32)
#include <process.h>
#else
#include <unistd.h>
#endif

#include "capture_format.h"
#include "session.h"
#include "traffic_printer.h"

namespace replaytest {

using namespace panelhost;

namespace {

long processId() {
#if defined(_WIN32)
    return static_cast<long>(_getpid());
#else
    return static_cast<long>(::getpid());
#endif
}

// The files of one test program, in a folder of its own that goes with the program: the
// programs that share these helpers run at once, and would otherwise write the same names.
class ScratchFolder {
public:
    // The path ends with a separator because temp() appends the bare name to it. A folder that
    // cannot be created throws here, at the first call of temp().
    ScratchFolder()
        : path_(testing::TempDir() + "replay_test_" + std::to_string(processId()) +
                static_cast<char>(std::filesystem::path::preferred_separator)) {
        std::filesystem::create_directories(std::filesystem::u8path(path_));
    }
    ~ScratchFolder() {
        // With an error code, a folder that cannot be removed does not throw out of the destructor
        // at program exit.
        std::error_code ignored;
        std::filesystem::remove_all(std::filesystem::u8path(path_), ignored);
    }
    // A copy would delete the folder when it went, while the other object still handed out paths
    // in it.
    ScratchFolder(const ScratchFolder&) = delete;
    ScratchFolder& operator=(const ScratchFolder&) = delete;
    const std::string& path() const { return path_; }

private:
    std::string path_;
};

} // namespace

std::string temp(const std::string& name) {
    // Made on the first call and destroyed at exit. A static that calls temp() while it is being
    // built is finished after the folder, and so is destroyed before it.
    static const ScratchFolder folder;
    return folder.path() + name;
}

std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    // A file that cannot be opened gives an empty string, the same as an empty file.
    text << in.rdbuf();
    return text.str();
}

void writeFile(const std::string& path, const std::string& text) {
    // The temporary stream closes at the end of the statement, so the text is written out before
    // the function returns. Binary mode keeps line ends as they are given.
    std::ofstream(path, std::ios::binary) << text;
}

capture::Capture readOrFail(const std::string& file) {
    std::string error;
    auto capture = capture::readCapture(file, error);
    EXPECT_TRUE(capture) << error;
    return capture ? *capture : capture::Capture{};
}

RunResult runScenario(const Scenario& scenario, const std::string& library,
                      const std::string& captureFile, const std::string& layouts,
                      Facility facility) {
    Session session(std::move(facility), layouts);
    std::string error;
    // The capture is set up before the library is loaded, so that the load and the commands it
    // sends can be recorded.
    EXPECT_TRUE(session.capture(captureFile, {"a test"}, error)) << error;
    std::ostringstream out, err;
    TrafficPrinter printer(out, err);
    printer.setMode(LogMode::Off);
    session.addObserver(&printer);
    const Outcome loaded = session.load(library);
    EXPECT_TRUE(loaded.ok) << loaded.error;
    RunOptions options;
    options.echo = false;
    options.quiet = true;
    options.strict = true;
    ScenarioRunner runner(session, printer, out, err, options);
    RunResult result = runner.run(scenario);
    // The destruction belongs in the capture too, so it comes before the check for capture errors;
    // checked earlier, a failure while recording it would go unseen.
    session.destroy();
    EXPECT_EQ(session.captureError(), "");
    // The printer is declared after the session and dies first, so the session must let go of its
    // address before this function ends.
    session.removeObserver(&printer);
    return result;
}

Scenario scenarioAt(const std::string& file) {
    std::vector<std::string> errors;
    auto scenario = loadScenario(file, errors);
    // The message is built only when the expectation fails, and then needs at least one entry in
    // errors.
    EXPECT_TRUE(scenario) << errors.front();
    return scenario ? *scenario : Scenario{};
}

Scenario scenarioOf(const std::string& text) {
    std::vector<std::string> errors;
    auto scenario = parseScenario(text, "made.scn", errors);
    EXPECT_TRUE(scenario) << errors.front() << "\n" << text;
    return scenario ? *scenario : Scenario{};
}

namespace {

// A file of this process's own, removed when it goes: the test programs of replay, diff and
// the scenario writer record the demo and the probe panel's sessions each, side by side.
class OwnFile {
public:
    explicit OwnFile(const std::string& name) : path_(temp(name)) {}
    ~OwnFile() { std::remove(path_.c_str()); }
    const std::string& path() const { return path_; }

private:
    std::string path_;
};

} // namespace

const std::string& demoCapture() {
    static const OwnFile file("demo.capture");
    // The initialiser runs once, whatever its outcome: a demo that fails is reported in the first
    // test that asks and is not recorded again. It uses file, which must therefore be declared
    // above it.
    static const bool recorded = [] {
        const RunResult result =
            runScenario(scenarioAt(DEMO_SCENARIO), VANTREL_LIBRARY, file.path());
        EXPECT_TRUE(result.passed(true));
        return true;
    }();
    static_cast<void>(recorded);
    return file.path();
}

const std::vector<std::string>& probeSession(const std::string& library) {
    static std::map<std::string, std::vector<std::string>> captures;
    // References into a std::map survive later insertions, so a caller may keep one library's
    // lines while another is recorded.
    auto& lines = captures[library];
    if (lines.empty()) {
        // The entry was inserted just above, so the first library gets number 1 and the second
        // number 2. The file is removed at the end of this block, once its lines are in memory.
        const OwnFile file("probe_session_" + std::to_string(captures.size()) + ".capture");
        // Some builds break the channel's rules: the capture holds what they did all the same.
        runScenario(scenarioOf("log off\n"
                               "press 1 Go \"SD 'CTA Tally Infodriver'|TP 'text=a' '1' 'Status'|"
                               "SD 'CTA SDI Router'|ET 1 500\"\n"
                               "set 12 3 7\n"
                               "advance 500\n"
                               "parent x=1\n"),
                    library, file.path(), PROBE_LAYOUT_DIR);
        std::istringstream in(readFile(file.path()));
        for (std::string line; std::getline(in, line);) {
            lines.push_back(line);
        }
    }
    return lines;
}

std::string joined(const std::vector<std::string>& lines) {
    std::string text;
    for (const std::string& line : lines) {
        text += line + "\n";
    }
    return text;
}

int lineHolding(const std::vector<std::string>& lines, const std::string& text) {
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (lines[i].find(text) != std::string::npos) {
            return static_cast<int>(i) + 1;
        }
    }
    return 0;
}

std::string callHolding(const std::vector<std::string>& lines, const std::string& text) {
    const int n = lineHolding(lines, text);
    EXPECT_NE(n, 0) << "no line holds " << text;
    const std::string& line = n > 0 ? lines[static_cast<std::size_t>(n - 1)] : text;
    // Only the leading run of spaces, dots and digits is skipped: "4.000 h>s tick 1" gives "h>s
    // tick 1", with its last digit kept.
    const std::size_t call = line.find_first_not_of(" .0123456789");
    return call == std::string::npos ? line : line.substr(call);
}

const ScriptLibrary& library(const std::string& path) {
    static std::map<std::string, std::unique_ptr<ScriptLibrary>> opened;
    auto& kept = opened[path];
    if (!kept) {
        std::string error;
        kept = ScriptLibrary::open(path, error);
        EXPECT_TRUE(kept) << error;
    }
    return *kept;
}

Stream::Stream(const std::string& file) {
    EXPECT_TRUE(reader.open(file)) << reader.error();
}

Stream::Stream(const std::string& text_, const std::string& name) : text(text_) {
    // The reader gets the member, which lives as long as the stream, and not the parameter, which
    // may be a temporary of the caller.
    reader.openText(text, name);
}

void expectSameCalls(const capture::Capture& a, const capture::Capture& b, bool sameTimes) {
    // Equal sizes make the index into b.lines valid below. A failed ASSERT leaves only this
    // function; the calling test goes on.
    ASSERT_EQ(a.lines.size(), b.lines.size());
    for (std::size_t i = 0; i < a.lines.size(); ++i) {
        const capture::CallRecord& x = a.lines[i];
        const capture::CallRecord& y = b.lines[i];
        ASSERT_TRUE(capture::sameCall(x, y))
            << a.file << ":" << x.lineNumber << " " << capture::describe(x) << "\n"
            << b.file << ":" << y.lineNumber << " " << capture::describe(y);
        if (sameTimes) {
            ASSERT_EQ(x.micros, y.micros) << a.file << ":" << x.lineNumber;
        }
    }
}

bool printableText(const std::string& text) {
    for (const char ch : text) {
        // Plain char may be signed; as unsigned, bytes from 0x80 up compare above 0x7e. Tabs and
        // carriage returns are refused as well, and an empty text passes.
        const auto c = static_cast<unsigned char>(ch);
        if (c != '\n' && (c < 0x20 || c > 0x7e)) {
            return false;
        }
    }
    return true;
}

} // namespace replaytest
