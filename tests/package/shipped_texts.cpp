/*
 * Walks an unpacked folder, picks out its text files by extension and collects complaints about
 * them as strings. Each file is read as raw bytes and judged twice: first for its line ends, then
 * for its links, which the transcripts parser extracts. Both judges append to the same list, so
 * problems come out file by file in path order, and an empty list means that none were found.
 */
#include "shipped_texts.h"

#include <algorithm>
#include <fstream>
#include <iterator>

#include "transcript.h"

namespace shipped_texts {
namespace {

namespace fs = std::filesystem;

bool isText(const fs::path& file) {
    const std::string extension = file.extension().string();
    return extension == ".txt" || extension == ".md" || extension == ".tap" || extension == ".scn";
}

std::string readAll(const fs::path& file) {
    // Binary mode, since text mode on Windows would hide the CR that checkLineEnds looks for.
    std::ifstream in(file, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

void checkLineEnds(const std::string& name, const std::string& text, LineEnds ends,
                   std::vector<std::string>& problems) {
    int line = 1;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const bool crlf = text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n';
        if (text[i] == '\r' && !crlf) {
            // No return here, unlike in the two branches below: a stray CR is reported each time,
            // while one wrong line end stands for the rest of the file.
            problems.push_back(name + ":" + std::to_string(line) + ": a CR without an LF after it");
        } else if (crlf && ends == LineEnds::Lf) {
            problems.push_back(name + ":" + std::to_string(line) +
                               ": ends in CR LF, where the platform's texts end in LF");
            return;
        } else if (text[i] == '\n' && ends == LineEnds::CrLf && (i == 0 || text[i - 1] != '\r')) {
            problems.push_back(name + ":" + std::to_string(line) +
                               ": ends in LF alone, where Windows' texts end in CR LF");
            return;
        }
        // Counting at the LF puts a CR LF on the line it closes, and a lone CR starts no new line.
        line += text[i] == '\n' ? 1 : 0;
    }
    if (!text.empty() && text.back() != '\n') {
        problems.push_back(name + ":" + std::to_string(line) + ": the last line has no line end");
    }
}

void checkLinks(const fs::path& folder, const fs::path& file, const std::string& text,
                std::vector<std::string>& problems) {
    const std::string name = file.lexically_relative(folder).generic_string();
    const transcripts::Document document = transcripts::parseDocument(name, text);
    for (const transcripts::Link& link : transcripts::linksOf(document)) {
        const std::string at = name + ":" + std::to_string(link.line) + ": ";
        const fs::path path(link.path);
        // Both tests are needed, as on Windows /x has a root directory without a root name and C:x
        // the reverse.
        if (path.has_root_directory() || path.has_root_name()) {
            problems.push_back(at + link.path + " is a path of the machine, not of the archive");
            continue;
        }
        // Worked out on the text of the path alone: from guides/, ../../docs/developer.md becomes
        // ../docs/developer.md relative to folder, and the leading .. gives it away.
        const fs::path inside = (file.parent_path() / path).lexically_normal();
        const fs::path relative = inside.lexically_relative(folder);
        if (relative.empty() || *relative.begin() == "..") {
            problems.push_back(at + link.path + " points outside the archive");
            continue;
        }
        std::error_code ec;
        // With ec a missing file gives false instead of an exception.
        if (!fs::is_regular_file(inside, ec)) {
            problems.push_back(at + link.path + ": the archive has no such file");
            continue;
        }
        if (!link.anchor.empty()) {
            const auto anchors = transcripts::anchorsOf(readAll(inside));
            if (std::find(anchors.begin(), anchors.end(), link.anchor) == anchors.end()) {
                problems.push_back(at + link.path + " has no heading #" + link.anchor);
            }
        }
    }
}

} // namespace

std::vector<std::string> textProblems(const fs::path& folder, LineEnds ends) {
    std::vector<fs::path> files;
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(folder, ec);
         !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
        if (it->is_regular_file(ec) && isText(it->path())) {
            files.push_back(it->path());
        }
    }
    // Directory order is not specified; sorting keeps the report the same from run to run.
    std::sort(files.begin(), files.end());
    std::vector<std::string> problems;
    // A walk that broke off is a problem in itself; otherwise a folder that cannot be read would
    // look faultless.
    if (ec) {
        problems.push_back(folder.string() + ": " + ec.message());
    }
    for (const fs::path& file : files) {
        const std::string text = readAll(file);
        checkLineEnds(file.lexically_relative(folder).generic_string(), text, ends, problems);
        checkLinks(folder, file, text, problems);
    }
    return problems;
}

} // namespace shipped_texts
