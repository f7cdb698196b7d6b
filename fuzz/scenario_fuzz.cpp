// The scenario reader on arbitrary text: no exception escapes and nothing aborts; a refused
// text gets at most the capped number of messages, each naming the file, with no raw control
// byte; an accepted one has its steps in line order.
#include <cstdint>
#include <string>
#include <vector>

#include "reader_checks.h"
#include "scenario.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    std::vector<std::string> errors;
    const auto scenario = panelhost::parseScenario(text, "f.scn", errors);
    if (!scenario) {
        if (errors.empty() || errors.size() > panelhost::scenarioErrorsShown + 1) {
            readerFailure("a refused scenario has no messages or too many",
                          std::to_string(errors.size()));
        }
        for (const std::string& e : errors) {
            expectMessage(e, "f.scn");
        }
        return 0;
    }
    int line = 0;
    for (const panelhost::Step& step : scenario->steps) {
        if (step.line <= line) {
            readerFailure("steps out of line order", step.source);
        }
        line = step.line;
    }
    return 0;
}
