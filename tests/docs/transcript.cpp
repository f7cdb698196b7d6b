/*
 * Reads the fenced blocks of a markdown text with their markers, and compares what a block quotes
 * with the lines a command printed. parseDocument finds a marker comment, fills a Block from it
 * through readKind and readOption, holds it until the next fence, and collects faults as
 * "PATH:LINE: what" strings in the document. compareQuote takes such a block and output already
 * cut into lines, splits the quote at its "..." lines into runs, and places each run in the
 * output; its line-by-line checks go through alike, so varying parts and tolerance count the same
 * in matching and in reporting. linksOf and anchorsOf read the prose outside fences, and PathWords
 * rewrites folder paths in a text. State kept between calls is the pairs of a PathWords and a few
 * constant regexes.
 */
#include "transcript.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <sstream>

namespace transcripts {
namespace {

std::string trimmed(const std::string& text) {
    const auto first = text.find_first_not_of(" \t");
    if (first == std::string::npos) {
        return "";
    }
    const auto last = text.find_last_not_of(" \t\r");
    return text.substr(first, last - first + 1);
}

std::string rightTrimmed(std::string text) {
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r')) {
        text.pop_back();
    }
    return text;
}

// Only blanks count, not tabs. For a line of nothing but blanks the search gives npos, and substr
// then returns the whole line.
std::string leadingBlanks(const std::string& text) {
    return text.substr(0, text.find_first_not_of(' '));
}

// compare cuts its range to the text's length, so a text shorter than start compares unequal and
// needs no check of its own.
bool startsWith(const std::string& text, const std::string& start) {
    return text.compare(0, start.size(), start) == 0;
}

std::string at(const std::string& path, int line) {
    return path + ":" + std::to_string(line) + ": ";
}

// "```" or "~~~" and more of the same character: the fence of a fenced block.
std::string fenceOf(const std::string& line) {
    // Only the run of fence characters is returned, without what follows it: "  ````sh" gives
    // "````". The callers need its length, because a block closes only on a fence at least as long
    // as the one that opened it.
    const std::string text = trimmed(line);
    if (!startsWith(text, "```") && !startsWith(text, "~~~")) {
        return "";
    }
    return text.substr(0, text.find_first_not_of(text[0]));
}

// Expects text already trimmed on the left. A numbered item needs a digit, then ". ": for "12.
// Build", digits is 2 and the two characters there match. Empty text and text of digits alone give
// npos and are no item.
bool isListItem(const std::string& text) {
    if (startsWith(text, "- ") || startsWith(text, "* ") || startsWith(text, "+ ")) {
        return true;
    }
    const auto digits = text.find_first_not_of("0123456789");
    return digits != std::string::npos && digits > 0 && text.compare(digits, 2, ". ") == 0;
}

// Reads one option line of a marker into the block; false with error set for a line it does
// not know.
bool readOption(const std::string& line, Block& block, std::string& error) {
    if (line == "recorded") {
        block.recorded = true;
        return true;
    }
    if (line == "in: release") {
        block.inRelease = true;
        return true;
    }
    if (startsWith(line, "vary ")) {
        // The first colon ends the name, so the pattern may hold colons itself: "vary T:
        // [0-9]+:[0-9]+" gives the name "T" and the pattern "[0-9]+:[0-9]+".
        const auto colon = line.find(':');
        if (colon == std::string::npos) {
            error = "\"vary NAME: PATTERN\" has no colon";
            return false;
        }
        Vary vary;
        vary.name = trimmed(line.substr(5, colon - 5));
        vary.pattern = trimmed(line.substr(colon + 1));
        if (vary.name.empty() || vary.pattern.empty()) {
            error = "\"vary NAME: PATTERN\" needs a name and a pattern";
            return false;
        }
        // The constructor of std::regex throws on a bad pattern. Caught here, it becomes an error
        // of the document with its line, and the vary is not added to the block.
        try {
            vary.regex = std::regex(vary.pattern, std::regex::ECMAScript);
        } catch (const std::regex_error& e) {
            error = "the pattern of vary " + vary.name + " is no regular expression: " + e.what();
            return false;
        }
        block.vary.push_back(std::move(vary));
        return true;
    }
    const auto colon = line.find(':');
    const std::string key = colon == std::string::npos ? line : trimmed(line.substr(0, colon));
    const std::string value = colon == std::string::npos ? "" : trimmed(line.substr(colon + 1));
    if (key == "setup" && !value.empty()) {
        block.setup.push_back(value);
        return true;
    }
    if (key == "until" && !value.empty()) {
        try {
            // Built only to learn whether the pattern compiles; the block keeps the text of it,
            // not this regex.
            std::regex check(value);
        } catch (const std::regex_error& e) {
            error = "the pattern of until is no regular expression: " + std::string(e.what());
            return false;
        }
        block.until = value;
        return true;
    }
    if (key == "status") {
        char* end = nullptr;
        const long status = std::strtol(value.c_str(), &end, 10);
        // strtol stops at the first character it cannot use, so "3x" leaves end on the "x" and is
        // refused. The range test comes before the cast to int below.
        if (value.empty() || *end != '\0' || status < 0 || status > 255) {
            error = "status takes an exit status, 0 to 255, not \"" + value + "\"";
            return false;
        }
        block.status = static_cast<int>(status);
        return true;
    }
    if (key == "stream") {
        if (value == "stdout") {
            block.stream = Stream::Stdout;
        } else if (value == "stderr") {
            block.stream = Stream::Stderr;
        } else {
            error = "stream is stdout or stderr, not \"" + value + "\"";
            return false;
        }
        return true;
    }
    if (key == "tolerance") {
        char* end = nullptr;
        const double percent = std::strtod(value.c_str(), &end);
        // What strtod leaves must be exactly "%", so "3" and "3 %" are refused. The range is
        // written as a negated "inside" test so that a NaN, which fails every comparison, is
        // refused as well.
        if (value.empty() || std::string(end) != "%" || !(percent >= 0 && percent < 100)) {
            error = "tolerance takes a share such as 3%, not \"" + value + "\"";
            return false;
        }
        // Kept as a fraction, as alike multiplies by it: "3%" is stored as 0.03.
        block.tolerance = percent / 100;
        return true;
    }
    error = "unknown line in the marker: \"" + line + "\"";
    return false;
}

// The kind and the first words of a marker's text; false for a comment that is no marker.
bool readKind(const std::string& head, Block& block) {
    struct Kind {
        std::string word;
        BlockKind kind;
    };
    const Kind kinds[] = {{"output:", BlockKind::Output},
                          {"recorded:", BlockKind::Recorded},
                          {"not output:", BlockKind::NotOutput}};
    for (const Kind& kind : kinds) {
        if (!startsWith(head, kind.word)) {
            continue;
        }
        block.kind = kind.kind;
        const std::string rest = trimmed(head.substr(kind.word.size()));
        (kind.kind == BlockKind::NotOutput ? block.why : block.command) = rest;
        return true;
    }
    return false;
}

} // namespace

// One pass over the lines, in which a comment or a fenced block is consumed whole and i jumps to
// its last line. A fence inside a comment, or a comment inside a fence, is therefore never read as
// one. An unclosed comment or block ends the pass early, with the blocks found so far and an error
// at the opening line.
Document parseDocument(const std::string& path, const std::string& text) {
    Document document;
    document.path = path;
    {
        std::istringstream in(text);
        std::string line;
        while (std::getline(in, line)) {
            document.lines.push_back(line);
        }
    }
    const std::vector<std::string>& lines = document.lines;
    // Blank lines and comments that are no marker leave it waiting; a line of other text drops it
    // with an error, and a second marker replaces it with an error.
    std::optional<Block> pending; // a marker waiting for its block
    // Read only together with a marker that is present, and set afresh by each new one, so a value
    // left from a dropped marker has no effect.
    bool brokenMarker = false;    // the pending marker has a fault, said already
    // A closed block counts here too, through its closing fence. Comments do not move it.
    int lastText = -1;            // the last line that was not blank, outside blocks
    // True at the start, so that an indented block on the very first line is noticed.
    bool previousBlank = true;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const int number = static_cast<int>(i) + 1;
        const std::string text = trimmed(lines[i]);
        if (startsWith(text, "<!--")) {
            // A comment, perhaps a marker, up to its "-->".
            std::vector<std::string> inside;
            std::size_t j = i;
            std::string rest = text.substr(4);
            for (;;) {
                const auto end = rest.find("-->");
                if (end != std::string::npos) {
                    inside.push_back(trimmed(rest.substr(0, end)));
                    break;
                }
                // Every line of the comment gets an entry, blank ones too, so that an index in
                // inside can be turned into a line number when an option is at fault.
                inside.push_back(trimmed(rest));
                if (++j == lines.size()) {
                    document.errors.push_back(at(path, number) + "the comment is not closed");
                    return document;
                }
                rest = lines[j];
            }
            Block block;
            block.markerLine = number;
            // A marker may open with "<!--" alone on its line; the kind is then looked for on the
            // first line that holds text.
            while (!inside.empty() && inside.front().empty()) {
                inside.erase(inside.begin());
            }
            if (!inside.empty() && readKind(inside.front(), block)) {
                if (pending) {
                    document.errors.push_back(at(path, pending->markerLine) +
                                              "a marker with no block after it");
                }
                bool good = true;
                // Reading goes on after a bad option, so one pass reports every faulty line of the
                // marker.
                for (std::size_t k = 1; k < inside.size(); ++k) {
                    std::string error;
                    if (!inside[k].empty() && !readOption(inside[k], block, error)) {
                        document.errors.push_back(at(path, number + static_cast<int>(k)) + error);
                        good = false;
                    }
                }
                if (block.kind == BlockKind::NotOutput && block.why.empty()) {
                    document.errors.push_back(at(path, number) +
                                              "\"not output:\" says what the block is");
                    good = false;
                }
                // A "recorded:" marker implies the flag that an "output:" marker sets with its own
                // "recorded" line.
                if (block.kind == BlockKind::Recorded) {
                    block.recorded = true;
                }
                // A marker with a fault still claims its block, which is then not run.
                brokenMarker = !good;
                pending = std::move(block);
            }
            // The loop's ++i then moves past the line that held "-->"; whatever followed "-->" on
            // that line is not looked at.
            i = j;
            previousBlank = false;
            continue;
        }
        const std::string fence = fenceOf(lines[i]);
        if (!fence.empty()) {
            Block block = pending ? std::move(*pending) : Block{};
            // Moving the Block out leaves the optional engaged, so this still tells whether there
            // was a marker. It has to be read before the reset below.
            const bool marked = pending.has_value();
            pending.reset();
            block.indent = leadingBlanks(lines[i]);
            block.firstLine = number + 1;
            std::size_t j = i + 1;
            for (; j < lines.size(); ++j) {
                const std::string closing = trimmed(lines[j]);
                // A closing fence uses the same character, is at least as long as the opening one
                // and has nothing after it. Inside a "````" block, "```" is content, and so is
                // "````sh".
                if (startsWith(closing, fence) &&
                    closing.find_first_not_of(fence[0]) == std::string::npos) {
                    break;
                }
                std::string content = lines[j];
                const std::size_t blanks = leadingBlanks(content).size();
                // At most the fence's own indentation is taken off. With a fence indented by 2,
                // four leading blanks become two, while a line with one leading blank loses just
                // that one.
                content.erase(0, std::min(blanks, block.indent.size()));
                block.lines.push_back(rightTrimmed(content));
            }
            if (j == lines.size()) {
                document.errors.push_back(at(path, number) + "the block is not closed");
                return document;
            }
            block.endLine = static_cast<int>(j) + 1;
            // The marker's fault is already among the errors, so the block is left out without a
            // second message. Without this case it would be kept with options half read.
            if (marked && brokenMarker) {
                brokenMarker = false;
            } else if (!marked) {
                document.errors.push_back(
                    at(path, number) +
                    "a block with no marker: say what it quotes (<!-- output: COMMAND -->, "
                    "<!-- recorded: COMMAND -->) or that it quotes no command (<!-- not output: "
                    "WHY -->)");
            } else {
                // The "$ " line is the command as the reader sees it. It fills in a marker that
                // names none and must otherwise equal the marker's command exactly. It is removed
                // because it is no part of the output, and dollarLine remembers the removal so
                // that line numbers in reports can be corrected.
                if (block.kind != BlockKind::NotOutput && !block.lines.empty() &&
                    startsWith(block.lines.front(), "$ ")) {
                    const std::string shown = block.lines.front().substr(2);
                    if (block.command.empty()) {
                        block.command = shown;
                    } else if (block.command != shown) {
                        document.errors.push_back(
                            at(path, block.firstLine) + "the block shows \"$ " + shown +
                            "\" but its marker runs \"" + block.command + "\"");
                    }
                    block.lines.erase(block.lines.begin());
                    block.dollarLine = true;
                }
                // Nothing could be run for such a block, so it is reported and not added to the
                // document's blocks.
                if (block.kind != BlockKind::NotOutput && block.command.empty()) {
                    document.errors.push_back(at(path, block.markerLine) +
                                              "the marker names no command, and the block "
                                              "begins with no \"$ COMMAND\" line");
                } else {
                    document.blocks.push_back(std::move(block));
                }
            }
            // Continue after the closing fence. The lines in between must not be parsed again,
            // since they may look like markers, fences or indented blocks.
            i = j;
            lastText = static_cast<int>(j);
            previousBlank = false;
            continue;
        }
        if (text.empty()) {
            previousBlank = true;
            continue;
        }
        if (pending) {
            document.errors.push_back(at(path, pending->markerLine) +
                                      "a marker with no fenced block after it");
            pending.reset();
        }
        // A block indented by four blanks is a block too, and one no marker can hold: outside a
        // list it is refused.
        if (previousBlank && (lines[i].rfind("    ", 0) == 0 || lines[i][0] == '\t')) {
            bool inList = false;
            for (int k = lastText; k >= 0; --k) {
                const std::string before = lines[static_cast<std::size_t>(k)];
                if (trimmed(before).empty()) {
                    continue;
                }
                if (isListItem(trimmed(before))) {
                    inList = true;
                    break;
                }
                if (before[0] != ' ') {
                    break;
                }
            }
            if (!inList) {
                document.errors.push_back(at(path, number) +
                                          "a block indented by four blanks: fence it (```) and "
                                          "mark it");
            }
        }
        lastText = static_cast<int>(i);
        // Cleared so that the lines directly below the first of an indented block do not each add
        // the same error.
        previousBlank = false;
    }
    // The last marker may have no line after it that would have raised the error in the loop.
    if (pending) {
        document.errors.push_back(at(path, pending->markerLine) +
                                  "a marker with no block after it");
    }
    return document;
}

// Blank lines at the start and in the middle are kept, since they show in a quote: "a\n\nb \n\n"
// gives "a", "", "b". A last line without a newline counts as a line.
std::vector<std::string> outputLines(const std::string& text) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    while (start < text.size()) {
        auto end = text.find('\n', start);
        if (end == std::string::npos) {
            end = text.size();
        }
        lines.push_back(rightTrimmed(text.substr(start, end - start)));
        start = end + 1;
    }
    // A block cannot end in a blank line that shows: blank lines at the end do not count.
    while (!lines.empty() && lines.back().empty()) {
        lines.pop_back();
    }
    return lines;
}

namespace {

// Each varying part of a line, in the quote or in the output, as its name.
std::string withVaryingNamed(std::string line, const std::vector<Vary>& vary) {
    for (const Vary& v : vary) {
        line = std::regex_replace(line, v.regex, "<" + v.name + ">");
    }
    return line;
}

// A line cut into its numbers and the text between them: "1 115 calls, 2.5 s" is the text
// "", 1115, " calls, ", 2.5, " s". Digits grouped by single blanks are one number.
struct Pieces {
    // Has one entry more than numbers, empty ones included, so two lines with equal text also have
    // equally many numbers.
    std::vector<std::string> text;
    std::vector<double> numbers;
};

// Each match closes one stretch of text and adds one number; the stretch after the last match is
// added at the end, even when empty. A sign is not part of the number: "-5" is the text "-" and
// the number 5, so signs are compared as text.
Pieces piecesOf(const std::string& line) {
    static const std::regex number(R"([0-9]+(?: [0-9]{3})*(?:\.[0-9]+)?)");
    Pieces pieces;
    std::size_t from = 0;
    for (auto it = std::sregex_iterator(line.begin(), line.end(), number);
         it != std::sregex_iterator(); ++it) {
        const auto position = static_cast<std::size_t>(it->position());
        pieces.text.push_back(line.substr(from, position - from));
        std::string digits = it->str();
        // strtod stops at a blank and would read "1 115" as 1.
        digits.erase(std::remove(digits.begin(), digits.end(), ' '), digits.end());
        pieces.numbers.push_back(std::strtod(digits.c_str(), nullptr));
        from = position + static_cast<std::size_t>(it->length());
    }
    pieces.text.push_back(line.substr(from));
    return pieces;
}

// Whether a line of the quote stands for a line of the output: the same once the varying parts
// are named, or, with a tolerance, the same text with every number within it.
bool alike(const std::string& quoted, const std::string& printed, const Block& block) {
    const std::string a = withVaryingNamed(quoted, block.vary);
    const std::string b = withVaryingNamed(printed, block.vary);
    if (a == b) {
        return true;
    }
    if (!block.tolerance) {
        return false;
    }
    const Pieces pa = piecesOf(a);
    const Pieces pb = piecesOf(b);
    // Equal text means equally many numbers, which keeps the index into pb.numbers in range below.
    if (pa.text != pb.text) {
        return false;
    }
    for (std::size_t i = 0; i < pa.numbers.size(); ++i) {
        const double x = pa.numbers[i];
        const double y = pb.numbers[i];
        // The larger of the two numbers is the base, so the order of quote and output does not
        // matter. With 0.03, 100 against 98 differs by 2 where 3 is allowed and passes; 100
        // against 96 differs by 4 and fails. Two zeros pass, as 0 is not greater than 0.
        if (std::fabs(x - y) > *block.tolerance * std::max(std::fabs(x), std::fabs(y))) {
            return false;
        }
    }
    return true;
}

bool isGap(const std::string& line) {
    return trimmed(line) == "...";
}

// The quote's lines between its "..." lines, each with the line of the document it starts on.
struct Run {
    std::vector<std::string> lines;
    int docLine = 0;
};

std::string quotedLine(const Document& document, int docLine, const std::string& sign,
                       const std::string& text) {
    return "  " + document.path + ":" + std::to_string(docLine) + " " + sign + " " + text;
}

std::string printedLine(std::size_t index, const std::string& sign, const std::string& text) {
    return "    output line " + std::to_string(index + 1) + " " + sign + " " + text;
}

// The lines of a run that differ from the output at a place, the quote's "-" and the output's
// "+", as a line diff of the two (longest common subsequence, with the lines alike as context).
void showDifference(const Document& document, const Block& block, const Run& run,
                    const std::vector<std::string>& output, std::size_t from, std::size_t count,
                    std::vector<std::string>& report) {
    const std::vector<std::string>& a = run.lines;
    const std::size_t n = a.size();
    // The inner min keeps the unsigned subtraction from wrapping when from lies past the end; m is
    // then 0 and the whole run is reported as "-" lines.
    const std::size_t m = std::min(count, output.size() - std::min(from, output.size()));
    // common[i][j] counts the lines matched between the run from i on and the output from j on.
    // The extra row and column of zeros stand for "nothing left", and filling from the end lets
    // the walk below go forward.
    std::vector<std::vector<int>> common(n + 1, std::vector<int>(m + 1, 0));
    for (std::size_t i = n; i-- > 0;) {
        for (std::size_t j = m; j-- > 0;) {
            common[i][j] = alike(a[i], output[from + j], block)
                               ? common[i + 1][j + 1] + 1
                               : std::max(common[i + 1][j], common[i][j + 1]);
        }
    }
    std::size_t i = 0;
    std::size_t j = 0;
    int shown = 0;
    // Lines alike are stepped over without being reported or counted, and the walk stops after 40
    // reported lines. On a tie the quote's line goes first: "a", "b" against "a", "c" steps over
    // "a", then reports "- b" and "+ c".
    while ((i < n || j < m) && shown < 40) {
        if (i < n && j < m && alike(a[i], output[from + j], block)) {
            ++i;
            ++j;
        } else if (i < n && (j == m || common[i + 1][j] >= common[i][j + 1])) {
            report.push_back(quotedLine(document, run.docLine + static_cast<int>(i), "-", a[i]));
            ++i;
            ++shown;
        } else {
            report.push_back(printedLine(from + j, "+", output[from + j]));
            ++j;
            ++shown;
        }
    }
    if (shown == 40) {
        report.push_back("  (more differences not shown)");
    }
}

bool runAt(const Run& run, const std::vector<std::string>& output, std::size_t at,
           const Block& block) {
    // Also keeps output[at + k] in range below, so callers may ask about a place too near the end
    // and simply get false.
    if (at + run.lines.size() > output.size()) {
        return false;
    }
    for (std::size_t k = 0; k < run.lines.size(); ++k) {
        if (!alike(run.lines[k], output[at + k], block)) {
            return false;
        }
    }
    return true;
}

// Where the output comes nearest to a run that is not in it: the place with the most lines
// alike, from the first place it may stand.
std::size_t nearest(const Run& run, const std::vector<std::string>& output, std::size_t from,
                    const Block& block) {
    std::size_t best = from;
    std::size_t bestCount = 0;
    for (std::size_t at = from; at < output.size(); ++at) {
        std::size_t count = 0;
        for (std::size_t k = 0; k < run.lines.size() && at + k < output.size(); ++k) {
            count += alike(run.lines[k], output[at + k], block) ? 1 : 0;
        }
        if (count > bestCount) {
            best = at;
            bestCount = count;
        }
    }
    return best;
}

} // namespace

// The first run that has no place ends the comparison, because the places of the later runs depend
// on it. The report then holds the heading and the difference for that run alone.
std::vector<std::string> compareQuote(const Document& document, const Block& block,
                                      const std::vector<std::string>& output) {
    std::vector<std::string> report;
    const std::string where = at(document.path, block.firstLine);
    // A varying part the quote does not hold is a marker gone stale.
    for (const Vary& v : block.vary) {
        const bool used =
            std::any_of(block.lines.begin(), block.lines.end(),
                        [&](const std::string& line) { return std::regex_search(line, v.regex); });
        if (!used) {
            report.push_back(at(document.path, block.markerLine) + "vary " + v.name + ": \"" +
                             v.pattern + "\" matches nothing in the quote");
        }
    }
    // A stale marker is reported on its own, before any line is compared with the output.
    if (!report.empty()) {
        return report;
    }

    std::vector<Run> runs;
    bool openStart = false;
    bool openEnd = false;
    Run current;
    for (std::size_t k = 0; k < block.lines.size(); ++k) {
        const int docLine = block.firstLine + static_cast<int>(k) + (block.dollarLine ? 1 : 0);
        // A gap at either end opens that end; a quote of a single "..." opens both. Gaps next to
        // each other produce no empty run, so every run in runs has at least one line.
        if (isGap(block.lines[k])) {
            if (k == 0) {
                openStart = true;
            }
            if (k + 1 == block.lines.size()) {
                openEnd = true;
            }
            if (!current.lines.empty()) {
                runs.push_back(std::move(current));
                current = Run{};
            }
            continue;
        }
        if (current.lines.empty()) {
            current.docLine = docLine;
        }
        current.lines.push_back(block.lines[k]);
    }
    if (!current.lines.empty()) {
        runs.push_back(std::move(current));
    }
    const std::string heading = where + "the quote differs from what `" + block.command +
                                "` printed (- the quote, + the output):";
    // With no gap at all the quote must cover the whole output. The size check is needed because
    // runAt alone would accept output that goes on after the quote.
    if (runs.size() == 1 && !openStart && !openEnd) {
        if (runs[0].lines.size() == output.size() && runAt(runs[0], output, 0, block)) {
            return report;
        }
        report.push_back(heading);
        showDifference(document, block, runs[0], output, 0, output.size(), report);
        return report;
    }
    // No run means a quote with no lines or with nothing but "...". The first stands only for
    // empty output, the second for any output.
    if (runs.empty()) {
        if (!output.empty() && !openStart) {
            report.push_back(where + "the quote is empty, and `" + block.command + "` printed " +
                             std::to_string(output.size()) + " lines");
        }
        return report;
    }
    // Each run in order, each where it first stands after the one before; the first at the
    // start and the last at the end unless "..." stands there.
    std::size_t from = 0;
    // Taking the earliest place for a run leaves the most output for those after it. For the quote
    // "a", "...", "c" and the output "a", "b", "c", the first run is held to 0 and from becomes 1;
    // the last is held to 3 - 1 = 2, which is not before from, so both fit.
    for (std::size_t r = 0; r < runs.size(); ++r) {
        const Run& run = runs[r];
        const bool last = r + 1 == runs.size();
        std::optional<std::size_t> place;
        if (r == 0 && !openStart) {
            if (runAt(run, output, 0, block)) {
                place = 0;
            }
        } else if (last && !openEnd) {
            // The sum with from keeps the last run from overlapping lines the run before it has
            // already taken.
            if (output.size() >= run.lines.size() + from &&
                runAt(run, output, output.size() - run.lines.size(), block)) {
                place = output.size() - run.lines.size();
            }
        } else {
            for (std::size_t p = from; p + run.lines.size() <= output.size(); ++p) {
                if (runAt(run, output, p, block)) {
                    place = p;
                    break;
                }
            }
        }
        if (!place) {
            // A run tied to the start or the end is shown against that place, even if it would
            // match better elsewhere; a run free to move is shown where most of its lines agree.
            // The end is never taken earlier than from.
            std::size_t near = r == 0 && !openStart ? 0 : nearest(run, output, from, block);
            if (last && !openEnd && output.size() >= run.lines.size()) {
                near = std::max(from, output.size() - run.lines.size());
            }
            report.push_back(heading);
            if (r == 0 && !openStart) {
                report.push_back("  (the quote's first lines stand for the output's first)");
            } else if (last && !openEnd) {
                report.push_back("  (the quote's last lines stand for the output's last)");
            } else {
                report.push_back("  (the lines from " + document.path + ":" +
                                 std::to_string(run.docLine) +
                                 " are not in the output, in this order; nearest:)");
            }
            showDifference(document, block, run, output, near, run.lines.size(), report);
            return report;
        }
        // The next run may begin right after this one, so a "..." may stand for no lines at all.
        from = *place + run.lines.size();
    }
    return report;
}

std::vector<Link> linksOf(const Document& document) {
    static const std::regex link(R"(\]\(([^)\s]+)\))");
    std::vector<Link> links;
    // Empty outside a block, else the fence that opened it. A shorter fence or one of the other
    // character does not close the block, and its lines are skipped with the rest.
    std::string fence;
    for (std::size_t i = 0; i < document.lines.size(); ++i) {
        const std::string& line = document.lines[i];
        const std::string f = fenceOf(line);
        if (!f.empty() && (fence.empty() || startsWith(trimmed(line), fence))) {
            fence = fence.empty() ? f : "";
            continue;
        }
        if (!fence.empty()) {
            continue;
        }
        // What stands in backticks is code, not a link.
        std::string prose;
        bool code = false;
        for (const char c : line) {
            if (c == '`') {
                code = !code;
            } else if (!code) {
                prose += c;
            }
        }
        for (auto it = std::sregex_iterator(prose.begin(), prose.end(), link);
             it != std::sregex_iterator(); ++it) {
            const std::string target = (*it)[1].str();
            if (target.find("://") != std::string::npos || startsWith(target, "mailto:") ||
                startsWith(target, "#")) {
                continue;
            }
            // Without a "#", hash is npos and substr takes the whole target as the path.
            const auto hash = target.find('#');
            links.push_back(Link{static_cast<int>(i) + 1, target.substr(0, hash),
                                 hash == std::string::npos ? "" : target.substr(hash + 1)});
        }
    }
    return links;
}

std::vector<std::string> anchorsOf(const std::string& text) {
    std::vector<std::string> anchors;
    std::istringstream in(text);
    std::string fence;
    for (std::string line; std::getline(in, line);) {
        const std::string f = fenceOf(line);
        if (!f.empty() && (fence.empty() || startsWith(trimmed(line), fence))) {
            fence = fence.empty() ? f : "";
            continue;
        }
        // Inside a fence a "#" may begin a shell comment and is no heading. The untrimmed line is
        // tested, so a heading has to start at the margin.
        if (!fence.empty() || !startsWith(line, "#")) {
            continue;
        }
        const std::string heading = trimmed(line.substr(line.find_first_not_of('#')));
        std::string anchor;
        for (const char c : heading) {
            // isalnum and tolower are undefined for negative values, which a plain char may hold
            // for bytes of UTF-8 text. Bytes from 0x80 up are kept, so letters outside ASCII stay
            // in the anchor.
            const auto u = static_cast<unsigned char>(c);
            // Other punctuation is dropped without leaving a "-": "## 2.5 s (max)" gives
            // "25-s-max".
            if (std::isalnum(u) || c == '-' || c == '_' || u >= 0x80) {
                anchor += static_cast<char>(std::tolower(u));
            } else if (c == ' ') {
                anchor += '-';
            }
        }
        anchors.push_back(anchor);
    }
    return anchors;
}

// Only the shape of the first line is checked: four, two and two digits with "-" between them,
// after an optional "measured ", and then anything. Whether the digits make a real day is not
// tested.
bool hasStamp(const Block& block) {
    static const std::regex stamp(R"(^(measured )?[0-9]{4}-[0-9]{2}-[0-9]{2}.*)");
    return !block.lines.empty() && std::regex_match(block.lines.front(), stamp);
}

void PathWords::add(const std::string& from, const std::string& to) {
    // An empty from would be found at every position, and apply would never finish.
    if (from.empty() || from == to) {
        return;
    }
    pairs_.emplace_back(from, to);
    // The longest first, so that a folder inside another is replaced as itself.
    std::stable_sort(pairs_.begin(), pairs_.end(),
                     [](const auto& a, const auto& b) { return a.first.size() > b.first.size(); });
}

std::string PathWords::apply(std::string text) const {
    for (const auto& [from, to] : pairs_) {
        std::size_t at = 0;
        while ((at = text.find(from, at)) != std::string::npos) {
            text.replace(at, from.size(), to);
            // Goes past the text just put in, so a to that contains its own from is not replaced
            // again without end. Later pairs do still see the replaced text.
            at += to.size();
        }
    }
    return text;
}

} // namespace transcripts
