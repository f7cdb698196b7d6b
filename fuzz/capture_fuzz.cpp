// Feeds arbitrary bytes to the capture reader and to what reads captures. The reader must refuse
// or accept without a crash, and a capture it accepts must come back call for call when its
// lines are written and read again. Replay against the panel and the scenario writer run on
// each input as far as the reader gets. Every message of them names the capture and echoes no
// raw control byte; the scenario and the facility the writer makes read back.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "capture_events.h"
#include "capture_format.h"
#include "capture_reader.h"
#include "facility.h"
#include "facility_from_capture.h"
#include "reader_checks.h"
#include "replay.h"
#include "scenario.h"
#include "script_library.h"
#include "to_scenario.h"

namespace {

const std::string file = "fuzz.capture";

const panelhost::ScriptLibrary* panel = nullptr;

void expectMessages(const std::vector<std::string>& messages) {
    for (const std::string& message : messages) {
        expectMessage(message, file);
    }
}

// No raw control byte in a report the engineer reads, line ends aside.
void expectReport(const std::string& report) {
    for (unsigned char c : report) {
        if ((c < 0x20 && c != '\n') || c == 0x7F) {
            readerFailure("a raw control byte in a report", report);
        }
    }
}

void readBack(std::string_view text) {
    capture::CaptureReader reader;
    reader.openText(text, file);
    std::vector<capture::CallRecord> calls;
    capture::CallRecord record;
    while (reader.next(record)) {
        calls.push_back(record);
    }
    if (reader.failed()) {
        expectMessage(reader.error(), file);
        return;
    }
    std::string written = std::string(capture::headerLine) + "\n";
    for (const auto& line : calls) {
        capture::appendLine(written, line);
    }
    std::string error;
    auto again = capture::parseCapture(written, "again.capture", error);
    if (!again) {
        readerFailure("a capture written from what was read does not read back", error);
    }
    if (again->lines.size() != calls.size()) {
        readerFailure("a capture read back has another number of calls", written);
    }
    for (std::size_t i = 0; i < calls.size(); ++i) {
        const auto& a = calls[i];
        const auto& b = again->lines[i];
        if (!capture::sameCall(a, b) || a.micros != b.micros || a.depth != b.depth) {
            readerFailure("a call read back differs", capture::describe(a));
        }
    }
}

void replay(std::string_view text) {
    capture::CaptureReader reader;
    reader.openText(text, file);
    capture::EventReader events(reader);
    const panelhost::ReplayOutcome outcome = panelhost::replayCapture(events, *panel, 3);
    expectMessages(outcome.notes);
    expectMessages(outcome.breaches);
    if (!outcome.captureError.empty()) {
        expectMessage(outcome.captureError, file);
    }
    if (outcome.divergence) {
        std::ostringstream printed;
        panelhost::printDivergence(printed, reader.file(), *outcome.divergence);
        expectReport(printed.str());
    }
}

void toScenario(std::string_view text) {
    capture::CaptureReader reader;
    reader.openText(text, file);
    capture::EventReader first(reader);
    panelhost::CapturedFacility captured = panelhost::facilityFromCapture(first);
    expectMessages(captured.notes);
    if (!captured.error.empty()) {
        expectMessage(captured.error, file);
        return;
    }
    reader.openText(text, file);
    capture::EventReader second(reader);
    std::ostringstream steps;
    const panelhost::ScenarioFromCapture made =
        panelhost::scenarioFromCapture(second, steps, captured.facility, PANEL_LAYOUT_DIR);
    expectMessages(made.notes);
    panelhost::ScenarioHeader header;
    header.capture = file;
    header.panelDirectory = PANEL_LAYOUT_DIR;
    header.facilityFile = "fuzz.facility.json";
    header.leftOut = made.leftOut;
    header.callsLeftOut = made.callsLeftOut;
    std::ostringstream scenario;
    panelhost::writeScenarioHeader(scenario, header);
    scenario << steps.str();
    std::vector<std::string> errors;
    if (!panelhost::parseScenario(scenario.str(), "fuzz.scn", errors)) {
        readerFailure("the scenario written does not read", errors.front() + "\n" + scenario.str());
    }
    std::string error;
    if (!panelhost::parseFacility(panelhost::facilityToJson(captured.facility),
                                  "fuzz.facility.json", error)) {
        readerFailure("the facility written does not read", error);
    }
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    std::string error;
    static const auto library = panelhost::ScriptLibrary::open(PANEL_LIBRARY, error);
    if (!library) {
        readerFailure("the panel does not load", error);
    }
    panel = library.get();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    readBack(text);
    replay(text);
    toScenario(text);
    return 0;
}
