// Holds the quotes of markdown documents to what their commands print.
//   doc_transcripts --source DIR --build DIR --work DIR [--release DIR] FILE...
//       runs every marked block's command and compares; any mismatch, unmarked block or bad
//       marker fails, with the file, the line and the difference
//   doc_transcripts ... --record TEXT FILE...
//       writes the blocks marked "recorded" whose command holds TEXT from a fresh run of it
//       (./panel bench record)
// Links of the prose to files of the checkout must find the file and the heading they name.
// Commands run through /bin/sh in a copy of the checkout made of links (WORK/checkout), whose
// build/linux is this build; blocks marked "in: release" run in a copy of the unpacked release
// archive (WORK/release). What they print names those folders as the docs do.
#include <CLI/CLI.hpp>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>

#include "run_command.h"
#include "transcript.h"

namespace fs = std::filesystem;
using namespace transcripts;

namespace {

// How the docs name the folders of this machine.
const char* const shownCheckout = "/src/vantrel";
const char* const shownBuild = "/src/vantrel/build/linux";
const char* const shownRelease = "/opt/vantrel-VERSION-linux-x86_64";

struct Setting {
    fs::path source;
    fs::path build;
    fs::path work;
    fs::path release; // the unpacked archive, when the documents need it
    std::string record;
    // Set from whether --record was given, not from its text, because an empty text is found in
    // every command.
    bool recording = false;
};

// Binary mode keeps the line ends as they are in the file. A file that cannot be opened gives an
// empty string and no error.
std::string readFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// The checkout as links to its entries, with a build/linux of links to this build's entries,
// but a capture folder of its own (./panel capture writes there).
void makeCheckout(const Setting& setting, const fs::path& checkout) {
    // build and build/linux are real folders here, which is why the loop below passes over the
    // source's own build entry: a link of that name could not be created. Only the entries are
    // links, so a command that changes something below a linked folder changes the source tree
    // itself.
    fs::create_directories(checkout / "build" / "linux");
    for (const auto& entry : fs::directory_iterator(setting.source)) {
        if (entry.path().filename() != "build") {
            // On POSIX systems a directory link and a file link are the same thing, so this serves
            // the plain files too.
            fs::create_directory_symlink(entry.path(), checkout / entry.path().filename());
        }
    }
    for (const auto& entry : fs::directory_iterator(setting.build)) {
        const auto name = entry.path().filename();
        // A link to this entry would send the commands' captures into the real build tree.
        if (name != "capture") {
            fs::create_symlink(entry.path(), checkout / "build" / "linux" / name);
        }
    }
}

// Each folder is entered as given and, when it can be resolved, with its links resolved, since a
// command may print either form. The source and its linked copy share one shown name, so output
// reads the same whichever of them a command names.
PathWords pathWords(const Setting& setting, const fs::path& checkout, const fs::path& release) {
    PathWords words;
    const auto both = [&](const fs::path& path, const std::string& shown) {
        words.add(path.string(), shown);
        std::error_code error;
        const fs::path real = fs::canonical(path, error);
        if (!error) {
            words.add(real.string(), shown);
        }
    };
    both(setting.source, shownCheckout);
    both(setting.build, shownBuild);
    both(checkout, shownCheckout);
    // The path is empty when no block to be run needs the release, and an empty text must not
    // become a word to replace.
    if (!release.empty()) {
        both(release, shownRelease);
    }
    return words;
}

// A cut is marked by one more line, so 40 lines with a count of 30 come back as 31, the last being
// the dots.
std::vector<std::string> firstLines(const std::string& text, std::size_t count) {
    std::vector<std::string> lines = outputLines(text);
    if (lines.size() > count) {
        lines.resize(count);
        lines.push_back("...");
    }
    return lines;
}

// Writes the recorded blocks' new text into the document.
bool writeRecorded(const fs::path& path, const Document& document,
                   const std::vector<std::pair<const Block*, std::vector<std::string>>>& fresh) {
    std::vector<std::string> lines = document.lines;
    // Working from the last block to the first keeps the line numbers of the blocks still to come
    // valid, although the new text may be longer or shorter than the old. This relies on fresh
    // being in document order.
    for (auto it = fresh.rbegin(); it != fresh.rend(); ++it) {
        const Block& block = *it->first;
        const auto first =
            static_cast<std::size_t>(block.firstLine - 1 + (block.dollarLine ? 1 : 0));
        const auto end = static_cast<std::size_t>(block.endLine - 1);
        std::vector<std::string> text;
        for (const std::string& line : it->second) {
            // An empty line gets no indent, so no trailing spaces end up in the document.
            text.push_back(line.empty() ? "" : block.indent + line);
        }
        lines.erase(lines.begin() + static_cast<std::ptrdiff_t>(first),
                    lines.begin() + static_cast<std::ptrdiff_t>(end));
        lines.insert(lines.begin() + static_cast<std::ptrdiff_t>(first), text.begin(), text.end());
    }
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    for (const std::string& line : lines) {
        out << line << "\n";
    }
    return static_cast<bool>(out);
}

// Checks (or records) one document; the count of its failures.
int holdDocument(const Setting& setting, const fs::path& path) {
    // Named in messages as from the checkout's root.
    const fs::path file = path.lexically_relative(setting.source).empty() ||
                                  *path.lexically_relative(setting.source).begin() == ".."
                              ? path
                              : path.lexically_relative(setting.source);
    const std::string text = readFile(path);
    const Document document = parseDocument(file.string(), text);
    // Parse errors and broken links are counted and the work goes on, so one run reports them
    // along with the blocks that fail.
    int failures = 0;
    for (const std::string& error : document.errors) {
        std::cerr << error << "\n";
        ++failures;
    }

    // Every link to a file of the checkout finds it, and the heading it names.
    for (const Link& link : linksOf(document)) {
        // A link is resolved from the document's own folder, not from the root: in docs/a.md,
        // ../README.md means the README.md beside docs.
        const fs::path target = (path.parent_path() / link.path).lexically_normal();
        const std::string where = file.string() + ":" + std::to_string(link.line) + ": ";
        if (!fs::exists(target)) {
            std::cerr << where << "the link to " << link.path << " finds no such file\n";
            ++failures;
            continue;
        }
        if (!link.anchor.empty()) {
            const std::vector<std::string> anchors = anchorsOf(readFile(target));
            if (std::find(anchors.begin(), anchors.end(), link.anchor) == anchors.end()) {
                std::cerr << where << "the link to " << link.path << "#" << link.anchor
                          << " finds no such heading there\n";
                ++failures;
            }
        }
    }

    // Gives the document a folder name of its own, so docs/guide.md becomes docs_guide.md. The
    // slashes must go: a document outside the checkout has an absolute path here, and joining that
    // to the work folder would yield the document's own path, which is then removed below.
    std::string folder = file.string();
    std::replace(folder.begin(), folder.end(), '/', '_');
    const fs::path work = setting.work / folder;
    // Links left by an earlier run would make makeCheckout throw, since a link cannot be created
    // over an existing name. remove_all deletes the links themselves and does not follow them.
    fs::remove_all(work);
    const fs::path checkout = work / "checkout";
    makeCheckout(setting, checkout);
    fs::path release;
    // Without --record every block passes; with it, only recorded blocks whose command contains
    // the text do.
    const auto runs = [&](const Block& b) {
        return !setting.recording ||
               (b.recorded && b.command.find(setting.record) != std::string::npos);
    };
    const bool needsRelease = std::any_of(document.blocks.begin(), document.blocks.end(),
                                          [&](const Block& b) { return b.inRelease && runs(b); });
    // The release is copied in full, and only when a block that will run asks for it, so commands
    // can write there without changing the unpacked archive.
    if (needsRelease) {
        if (setting.release.empty()) {
            std::cerr << file.string()
                      << ": blocks run in the release, and no --release folder was given\n";
            return failures + 1;
        }
        release = work / "release";
        fs::copy(setting.release, release, fs::copy_options::recursive);
    }
    // Built only now, because a path has to exist before its links can be resolved.
    const PathWords words = pathWords(setting, checkout, release);

    CommandOptions base;
    base.environment = {
        {"PANEL_NO_BUILD", "1"}, {"CHECKOUT", checkout.string()}, {"RELEASE", release.string()}};

    // The pointers lead into document.blocks, so document must stay unchanged until writeRecorded
    // has used them.
    std::vector<std::pair<const Block*, std::vector<std::string>>> recorded;
    int held = 0;
    // The blocks share one checkout and one release copy and run in order, so files that one
    // command leaves behind are there for the next.
    for (const Block& block : document.blocks) {
        const std::string where = file.string() + ":" + std::to_string(block.markerLine) + ": ";
        if (block.kind == BlockKind::NotOutput) {
            continue;
        }
        const bool recordThis = setting.recording && runs(block);
        if (!runs(block)) {
            continue;
        }
        // In a plain check a recorded block is not run or compared; it only has to carry its
        // stamp, and it is not counted as held.
        if (block.kind == BlockKind::Recorded && !recordThis) {
            if (!hasStamp(block)) {
                std::cerr << where
                          << "a recorded bench run begins with the line that says when it was "
                             "measured (and where): record it with ./panel bench record\n";
                ++failures;
            }
            continue;
        }
        CommandOptions options = base;
        options.directory = (block.inRelease ? release : checkout).string();
        bool setUp = true;
        // Each setup command has a shell of its own, so files it makes reach the block's command
        // but a cd or an export does not.
        for (const std::string& setup : block.setup) {
            const CommandRun run = runCommand(setup, options);
            if (run.status != 0) {
                std::cerr << where << "the setup `" << setup << "` failed (exit status "
                          << run.status << "):\n";
                for (const std::string& line : firstLines(run.merged, 30)) {
                    std::cerr << "    " << line << "\n";
                }
                setUp = false;
                break;
            }
        }
        if (!setUp) {
            ++failures;
            continue;
        }
        // Set only after the setup commands, which have to run to their own end and not stop at
        // the block's line.
        options.oneStream = block.stream == Stream::Both;
        options.until = block.until;
        const CommandRun run = runCommand(block.command, options);
        // The folder names are replaced before anything is compared or recorded, so this machine's
        // paths stay out of both.
        const std::string printed = words.apply(block.stream == Stream::Both     ? run.merged
                                                : block.stream == Stream::Stdout ? run.out
                                                                                 : run.err);
        const std::vector<std::string> output = outputLines(printed);
        // Tested before the status, because a command killed at the deadline also ends with an
        // unexpected one, 137 for SIGKILL, and would be reported as the wrong failure.
        if (run.timedOut) {
            std::cerr << where << "`" << block.command << "` did not end within "
                      << options.timeoutSeconds << " s\n";
            ++failures;
            continue;
        }
        // This comes before the recording step, so a run that ended with the wrong status never
        // replaces the document's text.
        if (run.status != block.status) {
            std::cerr << where << "`" << block.command << "` exited with status " << run.status
                      << ", the marker says " << block.status << "; it printed:\n";
            for (const std::string& line : firstLines(printed, 30)) {
                std::cerr << "    " << line << "\n";
            }
            if (!options.oneStream) {
                for (const std::string& line : firstLines(words.apply(run.err), 10)) {
                    std::cerr << "    (stderr) " << line << "\n";
                }
            }
            ++failures;
            continue;
        }
        if (recordThis) {
            recorded.emplace_back(&block, output);
            std::cout << where << "recorded `" << block.command << "`\n";
            continue;
        }
        const std::vector<std::string> report = compareQuote(document, block, output);
        if (!report.empty()) {
            for (const std::string& line : report) {
                std::cerr << line << "\n";
            }
            ++failures;
            continue;
        }
        ++held;
        std::cout << where << "held: `" << block.command << "`\n";
    }
    // The document is written once, after the last block, because the line numbers refer to the
    // text as it was parsed. Blocks that failed are not in the list and keep their old text.
    if (!recorded.empty() && !writeRecorded(path, document, recorded)) {
        std::cerr << file.string() << ": cannot be written\n";
        ++failures;
    }
    if (!setting.recording) {
        std::cout << file.string() << ": " << held << " quotes held, " << failures << " failures\n";
    }
    return failures;
}

} // namespace

int main(int argc, char** argv) {
    CLI::App app{"Holds the quotes of markdown documents to what their commands print."};
    Setting setting;
    std::string source, build, work, release;
    std::vector<std::string> files;
    app.add_option("--source", source, "the checkout")->required();
    app.add_option("--build", build, "the build tree the commands run (as build/linux)")
        ->required();
    app.add_option("--work", work, "a folder for the commands' copies of the checkout")->required();
    app.add_option("--release", release, "the unpacked release archive");
    app.add_option("--record", setting.record,
                   "write the recorded blocks whose command holds this text from a fresh run");
    app.add_option("files", files, "the markdown documents")->required();
    // Returns from main here on a bad argument or a request for help.
    CLI11_PARSE(app, argc, argv);
    setting.recording = app.count("--record") > 0;
    // The paths are made absolute because the commands run in other folders, where a relative one
    // would point elsewhere.
    setting.source = fs::absolute(source);
    setting.build = fs::absolute(build);
    setting.work = fs::absolute(work);
    // An empty path has to stay empty, since holdDocument takes that to mean no release was given.
    if (!release.empty()) {
        setting.release = fs::absolute(release);
    }
    int failures = 0;
    for (const std::string& file : files) {
        failures += holdDocument(setting, fs::absolute(file));
    }
    // The count itself is not returned: an exit status keeps only eight bits, so 256 failures
    // would read as 0.
    return failures == 0 ? 0 : 1;
}
