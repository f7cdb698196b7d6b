// The quoted blocks of a markdown document and how each is held: a block that quotes what a
// command prints is run and compared, a recorded bench run is checked for its stamp, and a block
// that quotes no command says so. The markers are HTML comments before a fenced block; the tools
// guide (docs/tools.md, "Quotes held by tests") describes them for the docs' editors.
#pragma once

#include <optional>
#include <regex>
#include <string>
#include <utility>
#include <vector>

namespace transcripts {

enum class BlockKind {
    Output,    // <!-- output: COMMAND -->: run and compared
    Recorded,  // <!-- recorded: COMMAND -->: a bench run kept as it was measured
    NotOutput, // <!-- not output: WHY -->: an input file, a format, commands to type
};

enum class Stream { Both, Stdout, Stderr };

// A part of the output that differs from run to run, named in the marker.
struct Vary {
    std::string name;
    std::string pattern;
    std::regex regex;
};

struct Block {
    BlockKind kind = BlockKind::NotOutput;
    int markerLine = 0;             // the line of the marker's "<!--", from 1
    int firstLine = 0;              // the first line of the block's text
    int endLine = 0;                // the line that closes the block (its closing fence)
    std::string indent;             // the fence's indentation, taken off every line of the block
    std::vector<std::string> lines; // the block's text; a leading "$ COMMAND" line taken out
    bool dollarLine = false;        // the block began with "$ COMMAND"
    std::string command;
    std::string why; // of a block that quotes no command
    int status = 0;
    Stream stream = Stream::Both;
    std::vector<std::string> setup;
    std::vector<Vary> vary;
    std::optional<double> tolerance; // a fraction: numbers may differ by this much
    std::string until;               // a pattern: stop the command once a line matches it
    bool inRelease = false;          // run in the unpacked release, not in the checkout
    bool recorded = false;           // ./panel bench record writes the block
};

struct Document {
    std::string path;
    std::vector<std::string> lines;
    std::vector<Block> blocks;
    std::vector<std::string> errors; // "PATH:LINE: what", for markers and unmarked blocks
};

// The markers and fenced blocks of a markdown text.
Document parseDocument(const std::string& path, const std::string& text);

// The lines of a command's output, trailing blanks and blank lines at the end taken off.
std::vector<std::string> outputLines(const std::string& text);

// Compares a block's quote with the lines its command printed (paths already put in the docs'
// words). Empty when they agree; else the report: the file, the line and a readable difference.
std::vector<std::string> compareQuote(const Document& document, const Block& block,
                                      const std::vector<std::string>& output);

// A recorded block begins with the line that says when (and where) its bench ran.
bool hasStamp(const Block& block);

// A link of the document's prose to another file of the checkout ("[text](path#anchor)"; links
// to the web and within the page's own headings are left to the reader's browser).
struct Link {
    int line = 0;
    std::string path;   // as written, relative to the document's folder
    std::string anchor; // empty when none
};
std::vector<Link> linksOf(const Document& document);

// The anchors of a markdown text's headings, as a forge makes them: "## The host's answers" is
// "the-hosts-answers".
std::vector<std::string> anchorsOf(const std::string& text);

// Path replacements for what commands print: each absolute form of a folder of this machine
// becomes the path the docs show.
class PathWords {
public:
    void add(const std::string& from, const std::string& to);
    std::string apply(std::string text) const;

private:
    std::vector<std::pair<std::string, std::string>> pairs_;
};

} // namespace transcripts
