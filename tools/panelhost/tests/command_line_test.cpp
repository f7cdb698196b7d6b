// The emulator's command line given bad input: each case runs the panelhost program on inputs
// made in a fresh directory and checks its exit status and what it says. No case may abort,
// hang or go silent; every message names the file, field or option.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

extern char** environ;

namespace {

namespace fs = std::filesystem;

struct Ran {
    int status = -1; // the exit status; -1 when killed or not started
    bool hung = false;
    std::string out;
    std::string err;
};

// Runs the program with the arguments; kills it past the limit, which only a hang reaches.
// With terminal, its standard output is a terminal (a pseudo-terminal the test reads).
Ran runProgram(const std::vector<std::string>& args, std::chrono::seconds limit,
               bool terminal = false) {
    Ran ran;
    int out[2], err[2];
    if (::pipe(out) != 0 || ::pipe(err) != 0) {
        return ran;
    }
    std::string terminalName;
    if (terminal) {
        const int master = ::posix_openpt(O_RDWR | O_NOCTTY);
        if (master < 0 || ::grantpt(master) != 0 || ::unlockpt(master) != 0) {
            return ran;
        }
        terminalName = ::ptsname(master);
        ::close(out[0]);
        out[0] = master; // read as the pipe's end would be; it ends in EIO, not EOF
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    if (terminal) {
        posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, terminalName.c_str(),
                                         O_RDWR | O_NOCTTY, 0);
    } else {
        posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    }
    posix_spawn_file_actions_adddup2(&actions, err[1], STDERR_FILENO);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    posix_spawn_file_actions_addclose(&actions, err[0]);
    std::vector<char*> argv;
    for (const std::string& a : args) {
        argv.push_back(const_cast<char*>(a.c_str()));
    }
    argv.push_back(nullptr);
    pid_t pid = 0;
    const int spawned = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(out[1]);
    ::close(err[1]);
    if (spawned != 0) {
        ::close(out[0]);
        ::close(err[0]);
        return ran;
    }
    const auto end = std::chrono::steady_clock::now() + limit;
    pollfd fds[2] = {{out[0], POLLIN, 0}, {err[0], POLLIN, 0}};
    std::string* into[2] = {&ran.out, &ran.err};
    int open = 2;
    while (open > 0) {
        if (std::chrono::steady_clock::now() >= end) {
            ran.hung = true;
            ::kill(pid, SIGKILL);
            break;
        }
        if (::poll(fds, 2, 100) <= 0) {
            continue;
        }
        for (int i = 0; i < 2; ++i) {
            if (fds[i].fd < 0 || fds[i].revents == 0) {
                continue;
            }
            char buffer[65536];
            const ssize_t n = ::read(fds[i].fd, buffer, sizeof buffer);
            if (n > 0) {
                into[i]->append(buffer, static_cast<std::size_t>(n));
            } else {
                ::close(fds[i].fd);
                fds[i].fd = -1;
                --open;
            }
        }
    }
    for (const pollfd& fd : fds) {
        if (fd.fd >= 0) {
            ::close(fd.fd);
        }
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    ran.status = !ran.hung && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return ran;
}

// The inputs, made once in a directory of their own.
class Inputs {
public:
    Inputs() {
        dir_ = fs::temp_directory_path() / ("panelhost_cli_" + std::to_string(::getpid()));
        fs::remove_all(dir_);
        fs::create_directories(dir_ / "a_directory");
        fs::create_directories(dir_ / "no_layouts");
        fs::create_directories(dir_ / "fifo_layout");
        ::mkfifo((dir_ / "fifo_layout" / "probe.zarn_ui").c_str(), 0600);
        ::mkfifo((dir_ / "fifo").c_str(), 0600);
        write("overflow.json", R"({"devices": [{"name": "R", "number": 1e400}]})");
        write("duplicate_key.json",
              R"({"devices": [{"name": "R", "number": 1, "slots": {"5": "a", "5": "b"}}]})");
        write("description_number.json", R"({"description": 5, "devices": []})");
        write("nul_name.json", R"({"devices": [{"name": "CTA\u0000 SDI Router", "number": 7}]})");
        write("colon_in_input.json", "{\"devices\": [{\"name\": \"A: b\n");
        write("no_tally.json", R"({"devices": [{"name": "Other", "number": 3}]})");
        std::string slots;
        for (int i = 1; i <= 100000; ++i) {
            slots +=
                (i > 1 ? ",\"" : "\"") + std::to_string(i) + "\":\"" + std::to_string(i % 7) + "\"";
        }
        write("many_slots.json",
              R"({"devices": [{"name": "T", "number": 12, "slots": {)" + slots + "}}]}");
        std::string junk;
        for (int i = 0; i < 200000; ++i) {
            junk += "junk line " + std::to_string(i) + "\n";
        }
        write("junk.scn", junk);
        write("escape.scn", "say hello\n\x1b]0;retitled\x07 now\n");
        write("long_word.scn", std::string(100000, 'x') + "\n");
        write("say.scn", "say hello\n");
        write("late_bad.scn", "press 1 Go \"TP 'text=ran' '1' 'Status'\"\nexpect timer 1 soon\n");
    }
    ~Inputs() {
        std::error_code ec;
        fs::remove_all(dir_, ec);
    }
    std::string path(const std::string& name) const { return (dir_ / name).string(); }

private:
    void write(const std::string& name, const std::string& text) {
        std::ofstream(dir_ / name, std::ios::binary) << text;
    }
    fs::path dir_;
};

const Inputs& inputs() {
    static const Inputs made;
    return made;
}

// An argument naming an input, written as @name.
std::string arg(const std::string& a) {
    return a.size() > 1 && a[0] == '@' ? inputs().path(a.substr(1)) : a;
}

struct Case {
    const char* name;
    // After the program: the probe panel and its layouts unless given, or a subcommand.
    std::vector<std::string> args;
    int status;
    const char* says;          // a part of standard error, or of standard output with stdout: below
    std::size_t maxErr = 4096; // standard error stays short
};

const std::vector<Case>& cases() {
    static const std::vector<Case> all = {
        // A parser exception is caught at the boundary.
        {"FacilityNumberOverflow",
         {"--facility", "@overflow.json"},
         2,
         "overflow.json:1:42: not valid JSON: number overflow parsing '1e400'"},
        // What is not a regular file is refused with what it is.
        {"ScenarioIsADirectory",
         {"--scenario", "@a_directory"},
         2,
         "a_directory: a directory, not a file"},
        {"FacilityIsADirectory",
         {"--facility", "@a_directory"},
         2,
         "a_directory: a directory, not a file"},
        {"LibraryIsADirectory",
         {"--library", "@a_directory"},
         2,
         "a_directory: a directory, not a file"},
        {"ScenarioIsAFifo",
         {"--scenario", "@fifo"},
         2,
         "fifo: a FIFO (named pipe), not a regular file"},
        {"LayoutIsAFifo",
         {"--panel-dir", "@fifo_layout", "--quiet"},
         1,
         "probe.zarn_ui: a FIFO (named pipe), not a regular file"},
        // Number options are range-checked, NaN refused, every usage error is status 2.
        {"RealTimePastItsRange",
         {"--real-time", "1e10"},
         2,
         "--real-time: 1e10 is not a number of seconds from 0 to 31536000"},
        {"RealTimeNaN", {"--real-time", "nan"}, 2, "--real-time: nan is not a number of seconds"},
        {"RealTimeNegative", {"--real-time", "-1"}, 2, "--real-time: -1 is not", 200},
        {"ValidateTimeoutPastItsRange",
         {"validate", "@say.scn", "--timeout", "1e10"},
         2,
         "--timeout: 1e10 is not a number of seconds from 0.001 to 3600"},
        {"ValidateTimeoutNaN",
         {"validate", "@say.scn", "--timeout", "nan"},
         2,
         "--timeout: nan is not a number of seconds"},
        {"ValidateSeedNegative",
         {"validate", "@say.scn", "--seed", "-1"},
         2,
         "--seed: -1 is not a whole number from 0 to"},
        {"ValidateStrictnessPastItsRange",
         {"validate", "@say.scn", "--strictness", "11"},
         2,
         "--strictness: 11 is not a whole number from 1 to 10"},
        {"UnknownOption", {"--colour"}, 2, "--colour"},
        {"OptionWithoutValue", {"--scenario"}, 2, "--scenario"},
        {"ValidateUnknownOption", {"validate", "@say.scn", "--colour"}, 2, "--colour"},
        {"DiffEventsPastItsRange",
         {"diff", PROBE_PANEL, PROBE_PANEL, "--events", "0"},
         2,
         "--events: 0 is not a whole number from 1 to"},
        // --check takes one name or more, blank- or comma-separated; every name must be a check's.
        {"ValidateChecksGivenAsAList",
         {"validate", PROBE_PANEL, "--panel-dir", PROBE_LAYOUT_DIR, "--seed", "3", "--check",
          "export", "type5-null"},
         0,
         "stdout:2 checks: 2 passed"},
        {"ValidateChecksGivenWithCommas",
         {"validate", PROBE_PANEL, "--panel-dir", PROBE_LAYOUT_DIR, "--seed", "3", "--check",
          "export,type5-null,odd-type-codes"},
         0,
         "stdout:3 checks: 3 passed"},
        {"ValidateUnknownCheckInAList",
         {"validate", PROBE_PANEL, "--check", "export", "no-such-check"},
         2,
         "no check named no-such-check (--list shows them)"},
        // --list says what the strictness asks: at 10 slow calls and large texts fail.
        {"ValidateListsWhatTheStrictnessAsks",
         {"validate", "--list", "--strictness", "10"},
         0,
         "stdout:  warnings that fail    slow-call, large-text"},
        // A panel directory that is not there is refused, one without the layouts warned of.
        {"PanelDirMissing", {"--panel-dir", "@nowhere"}, 2, "--panel-dir", 200},
        {"ValidatePanelDirMissing",
         {"validate", "@say.scn", "--panel-dir", "@nowhere"},
         2,
         "nowhere: no such directory"},
        {"WebPanelDirMissing",
         {"--web", "127.0.0.1:1", "--panel-dir", "@nowhere"},
         2,
         "nowhere: no such directory"},
        {"PanelDirWithoutTheLayouts",
         {"--panel-dir", "@no_layouts", "--quiet"},
         1,
         "holds none of the 1 layout files the library names (probe.zarn_ui)"},
        // Facility files: duplicate keys, wrong types and NULs are refused with the field path.
        {"FacilityDuplicateKey",
         {"--facility", "@duplicate_key.json"},
         2,
         "duplicate_key.json:1: devices[0].slots.5: is given twice"},
        {"FacilityDescriptionNotText",
         {"--facility", "@description_number.json"},
         2,
         "description_number.json:1: description: must be a text"},
        {"FacilityNulInName",
         {"--facility", "@nul_name.json"},
         2,
         "nul_name.json:1: devices[0].name: must not contain a NUL"},
        // A JSON error is worded from the parser's position and reason.
        {"JsonErrorQuotesInputWithAColon",
         {"--facility", "@colon_in_input.json"},
         2,
         "colon_in_input.json:1:28: not valid JSON: syntax error while parsing value - invalid "
         "string: control character U+000A (LF) must be escaped"},
        // A large facility is written out whole (in time linear in its size).
        {"DumpsALargeFacility",
         {"--facility", "@many_slots.json", "--dump-facility"},
         0,
         "stdout:\"100000\": \"5\""},
        // Error output is capped, long echoes cut, control bytes escaped.
        {"JunkScenarioErrorsCapped",
         {"--scenario", "@junk.scn"},
         2,
         "junk.scn: 199980 more lines cannot be read"},
        {"EscapeSequenceEscaped",
         {"--scenario", "@escape.scn"},
         2,
         "escape.scn:2: unknown verb '\\e]0;retitled\\x07'"},
        {"LongWordCut",
         {"--scenario", "@long_word.scn"},
         2,
         "long_word.scn:1: unknown verb 'xxx",
         300},
        // With --strict the summary counts the start-up's warnings too.
        {"StrictSummaryCountsStartUp",
         {"--strict", "--facility", "@no_tally.json", "--scenario", "@say.scn"},
         1,
         "stdout:say.scn: 1 steps, 0 failed, 0 host errors, 1 warnings"},
    };
    return all;
}

void PrintTo(const Case& c, std::ostream* os) {
    *os << c.name;
}

bool gives(const Case& c, const std::string& option) {
    for (const std::string& a : c.args) {
        if (a == option) {
            return true;
        }
    }
    return false;
}

class CommandLine : public testing::TestWithParam<Case> {};

TEST_P(CommandLine, RefusesBadInputClearly) {
    const Case& c = GetParam();
    std::vector<std::string> args{PANELHOST_EXE};
    const bool subcommand = !c.args.empty() && (c.args[0] == "validate" || c.args[0] == "diff");
    for (const auto& [option, value] :
         {std::pair{"--library", PROBE_PANEL}, std::pair{"--panel-dir", PROBE_LAYOUT_DIR}}) {
        if (!subcommand && !gives(c, option)) {
            args.insert(args.end(), {option, value});
        }
    }
    for (const std::string& a : c.args) {
        args.push_back(arg(a));
    }
    const Ran ran = runProgram(args, std::chrono::seconds(120));
    ASSERT_FALSE(ran.hung) << "still running after two minutes";
    EXPECT_EQ(ran.status, c.status) << ran.err.substr(0, 2000);
    const std::string says = c.says;
    const bool onStdout = says.rfind("stdout:", 0) == 0;
    const std::string& text = onStdout ? ran.out : ran.err;
    const std::string wanted = onStdout ? says.substr(7) : says;
    EXPECT_NE(text.find(wanted), std::string::npos) << text.substr(0, 2000);
    EXPECT_LE(ran.err.size(), c.maxErr) << ran.err.substr(0, 2000);
    for (const std::string* output : {&ran.out, &ran.err}) {
        EXPECT_EQ(output->find('\x1b'), std::string::npos) << "a raw escape byte went out";
    }
}

INSTANTIATE_TEST_SUITE_P(BadInput, CommandLine, testing::ValuesIn(cases()),
                         [](const auto& info) { return std::string(info.param.name); });

// A scenario is read whole before the library is loaded: a bad line anywhere stops the run
// before its first line, and before the start-up, runs.
TEST(ScenarioCheck, ABadLineAnywhereRunsNothing) {
    const Ran ran = runProgram({PANELHOST_EXE, "--library", PROBE_PANEL, "--panel-dir",
                                PROBE_LAYOUT_DIR, "--scenario", inputs().path("late_bad.scn")},
                               std::chrono::seconds(120));
    EXPECT_EQ(ran.status, 2);
    EXPECT_EQ(ran.out, "");
    EXPECT_NE(ran.err.find("late_bad.scn:2: usage: expect timer ID running [PERIOD]"),
              std::string::npos)
        << ran.err;
}

// On a terminal the validator shows its progress on one line that it rewrites; in a pipe, or
// with a JUnit report, it prints the report alone.
TEST(ValidateProgress, ShowsOnATerminalOnly) {
    const std::vector<std::string> validate{
        PANELHOST_EXE, "validate", PROBE_PANEL, "--panel-dir", PROBE_LAYOUT_DIR, "--seed",
        "3",           "--check",  "commands",  "--check",     "storm-presses"};
    const std::string progress = " checks done, ";
    const Ran piped = runProgram(validate, std::chrono::seconds(120));
    EXPECT_NE(piped.out.find("storm-presses"), std::string::npos) << piped.out;
    EXPECT_EQ(piped.out.find(progress), std::string::npos) << piped.out;

    const Ran shown = runProgram(validate, std::chrono::seconds(120), true);
    EXPECT_NE(shown.out.find(" of 2" + progress), std::string::npos) << shown.out;
    EXPECT_NE(shown.out.find("storm-presses"), std::string::npos) << shown.out;

    std::vector<std::string> withJUnit = validate;
    withJUnit.insert(withJUnit.end(), {"--junit", inputs().path("report.xml")});
    const Ran reported = runProgram(withJUnit, std::chrono::seconds(120), true);
    EXPECT_EQ(reported.out.find(progress), std::string::npos) << reported.out;
}

} // namespace
