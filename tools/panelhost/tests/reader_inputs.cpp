/*
 * Builds texts that grow in one chosen way and runs a parser over them, so that a caller can
 * compare what was read with what was put in. A reader's name picks the format in both halves:
 * readerInput makes the text in memory from a shape and a size, and readInput parses such a text
 * and reduces the result to a count of entries and one message. The two share no state, and a name
 * neither half knows is taken as a side file.
 */
#include "reader_inputs.h"

#include <functional>

#include "capture_format.h"
#include "capture_reader.h"
#include "facility.h"
#include "layout.h"
#include "scenario.h"
#include "side_file.h"

namespace panelhost {

const char* const inputReaders[5] = {"facility", "layout", "capture", "scenario", "side-file"};

namespace {

// Calls add n times with the growing text and the index from 0; with n of 0 the text stays empty.
std::string repeated(std::size_t n, const std::function<void(std::string&, std::size_t)>& add) {
    std::string text;
    for (std::size_t i = 0; i < n; ++i) {
        add(text, i);
    }
    return text;
}

const std::string captureStart =
    std::string(capture::headerLine) + "\n0.000 h>s load \"d\" host\n0.000 h>s return object\n";

} // namespace

std::optional<std::string> readerInput(std::string_view reader, InputShape shape, std::size_t n) {
    const std::string big(n, 'k');
    if (reader == "facility") {
        switch (shape) {
        case InputShape::Deep:
            return "{\"devices\":" + std::string(n, '[') + std::string(n, ']') + "}";
        case InputShape::Long:
            return "{\"devices\": [{\"name\": \"d\", \"number\": 1}],\n\"" + big + "\": 1}";
        case InputShape::Many:
            return "{\"devices\": [{\"name\": \"d\", \"number\": 1, \"slots\": {" +
                   repeated(n,
                            [](std::string& t, std::size_t i) {
                                t += (i ? ", \"" : "\"") + std::to_string(i) + "\": \"t\"";
                            }) +
                   "}}]}";
        }
    }
    if (reader == "layout") {
        switch (shape) {
        case InputShape::Deep:
            return std::nullopt;
        case InputShape::Long:
            return "button B" + big + "\nlabel B" + big + " L\n";
        case InputShape::Many:
            // Half the controls with a label of their own, half with a family's.
            return repeated(n / 2, [](std::string& t, std::size_t i) {
                const std::string k = std::to_string(i);
                t += "button B" + k + "\nlabel B" + k + " L\nbutton F" + k + "-a\nlabel F" + k +
                     "-* L *\n";
            });
        }
    }
    if (reader == "capture") {
        switch (shape) {
        case InputShape::Deep:
            // Two spaces make one level, so n of 100000 writes 200000 spaces.
            return captureStart + "0.000 " + std::string(2 * n, ' ') + "h>s tick 1\n";
        case InputShape::Long:
            return captureStart + "0.000 h>s parent \"" + big + "\"\n0.000 h>s return null\n";
        case InputShape::Many:
            return captureStart + repeated(n, [](std::string& t, std::size_t) {
                       t += "0.000 h>s revertive 1 2 \"x\"\n";
                   });
        }
    }
    if (shape == InputShape::Deep) {
        return std::nullopt;
    }
    if (reader == "scenario") {
        return shape == InputShape::Long
                   ? "say " + big + "\n"
                   : repeated(n, [](std::string& t, std::size_t) { t += "press 1 Set\n"; });
    }
    return shape == InputShape::Long ? big + " = x.dll\n"
                                     : repeated(n, [](std::string& t, std::size_t i) {
                                           t += "library = " + std::to_string(i) + ".dll\n";
                                       });
}

ReaderOutcome readInput(std::string_view reader, const std::string& text) {
    ReaderOutcome o;
    if (reader == "facility") {
        if (const auto f = parseFacility(text, "input.json", o.refusal)) {
            for (const Device& d : f->devices()) {
                // A device counts as one besides its slots: one device with 100000 slots gives
                // 100001.
                o.entries += 1 + d.slots.size();
            }
        }
    } else if (reader == "layout") {
        if (const auto l = parseLayout(text, "input.zarn_ui", o.refusal)) {
            for (const LayoutControl& c : l->controls) {
                o.entries += c.label.empty() ? 0 : 1;
            }
        }
    } else if (reader == "capture") {
        capture::CaptureReader r;
        r.openText(text, "input.capture");
        for (capture::CallRecord record; r.next(record);) {
            ++o.entries;
        }
        // Read after the loop, since next returns false at a refusal as well as at the end; the
        // records before it stay counted.
        o.refusal = r.error();
    } else if (reader == "scenario") {
        ScenarioReader r;
        r.openText(text, "input.scn");
        for (std::string error;;) {
            const auto next = r.check(error);
            if (next == ScenarioReader::Next::Step) {
                ++o.entries;
                continue;
            }
            // Anything but a step or the end is a refusal, and only then is error taken over.
            if (next != ScenarioReader::Next::End) {
                o.refusal = error;
            }
            break;
        }
    } else {
        const script_tap::SideFile side = script_tap::parseSideFile(text, "input.tap");
        // Libraries and problems are both reported, so a message here does not mean that nothing
        // was read.
        o.entries = side.libraries.size();
        if (!side.problems.empty()) {
            o.refusal = side.problems.front();
        }
    }
    return o;
}

} // namespace panelhost
