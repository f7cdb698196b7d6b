// Time and the most memory held by the readers of the tools' input files, at 10^4 to 10^6 of
// what grows in an input: levels of nesting, bytes of a key or text, entries. Each cell is one
// run of reader_driver, which makes the input in memory and reads it, by the wall clock.
#include <cstdio>
#include <optional>

#include "figure.h"
#include "figure_support.h"

namespace figures {
namespace {

struct Row {
    const char* reader;
    const char* shape;
    const char* what;
};

const Row rows[] = {
    {"facility", "deep", "facility, N levels of arrays"},
    {"facility", "long", "facility, a key of N bytes"},
    {"facility", "many", "facility, N slots"},
    {"layout", "long", "layout, a control id of N bytes"},
    {"layout", "many", "layout, N controls and labels"},
    {"capture", "deep", "capture, a call N levels deep"},
    {"capture", "long", "capture, a text of N bytes"},
    {"capture", "many", "capture, N calls"},
    {"scenario", "long", "scenario, a line of N bytes"},
    {"scenario", "many", "scenario, N steps"},
    {"side-file", "long", "side file, a key of N bytes"},
    {"side-file", "many", "side file, N lines"},
};

struct Measured {
    double seconds = 0;
    double megabytes = 0;
};

std::optional<Measured> measure(const Context& context, const Row& row, long long n,
                                std::string& error) {
    const TemporaryFile log("readers_figure.log");
    const RunResult run =
        runProgram({context.readerDriver, row.reader, row.shape, std::to_string(n)}, log.path());
    if (run.status != 0) {
        error = std::string("reader_driver ") + row.reader + " " + row.shape + " failed:\n" +
                readAll(log.path());
        return std::nullopt;
    }
    return Measured{run.wall.count(), static_cast<double>(run.maxResidentKiB) / 1024.0};
}

} // namespace

bool printReadersFigure(const Context& context, std::ostream& out, std::string& error) {
    out << "  input                              N = 10^4             10^5             10^6"
           "         from 10^5 to 10^6\n";
    for (const Row& row : rows) {
        char line[256];
        std::snprintf(line, sizeof line, "  %-33s", row.what);
        out << line;
        std::vector<Measured> cells;
        for (long long n = 10000; n <= 1000000; n *= 10) {
            const auto m = measure(context, row, n, error);
            if (!m) {
                return false;
            }
            std::snprintf(line, sizeof line, "%6.3f s %5.1f MB  ", m->seconds, m->megabytes);
            out << line;
            cells.push_back(*m);
        }
        std::snprintf(line, sizeof line, "time x%.1f, memory x%.1f\n",
                      cells[2].seconds / cells[1].seconds, cells[2].megabytes / cells[1].megabytes);
        out << line << std::flush;
    }
    return true;
}

} // namespace figures
