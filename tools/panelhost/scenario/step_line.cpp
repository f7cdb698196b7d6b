/*
 * Turns a Step into the text of one scenario line, and builds steps ready to be written so.
 * stepLine finds the row for the step's kind and asks fieldWord for each field in the row's order;
 * fieldWord picks the bare or quoted form through scenarioWord and scenarioQuoted. An empty string
 * from fieldWord means the field is left out, whereas an empty text that must appear comes out as
 * "". No state is shared, so calls need no order.
 */
#include "step_line.h"

#include "step_table.h"

namespace panelhost {

std::string scenarioWord(const std::string& text) {
    if (!text.empty() && text.find_first_of(" \t\r\"\\#") == std::string::npos) {
        return text;
    }
    std::string out = "\"";
    for (char c : text) {
        if (c == '"' || c == '\\') {
            out += '\\';
        }
        out += c;
    }
    return out + "\"";
}

std::string scenarioQuoted(const std::string& text) {
    std::string w = scenarioWord(text);
    // A bare word holds no quote or backslash, so a leading " proves it is already quoted, and
    // wrapping a bare one needs no escaping.
    return w.front() == '"' ? w : "\"" + w + "\"";
}

namespace {

// The field's word after a blank, or nothing where the step leaves the field out.
std::string fieldWord(StepField field, const Step& s) {
    switch (field) {
    case StepField::Panel:
        return scenarioWord(s.panel);
    case StepField::Control:
        return scenarioWord(s.control);
    case StepField::Property:
        return scenarioWord(s.property);
    case StepField::Value:
        return s.hasText ? scenarioWord(s.text) : "";
    case StepField::Text:
        return scenarioQuoted(s.text);
    case StepField::Device:
        // A name in quotes: bare, one that looks like a number would read as one.
        return s.device.name.empty() ? std::to_string(s.device.number)
                                     : scenarioQuoted(s.device.name);
    case StepField::Slot:
        return std::to_string(s.slot);
    case StepField::Duration:
        return std::to_string(s.ms);
    case StepField::ShowPanel:
        // A panel named full in quotes: bare, it would read as the word full.
        if (s.panel.empty()) {
            return "";
        }
        return s.panel == "full" ? scenarioQuoted(s.panel) : scenarioWord(s.panel);
    case StepField::ShowFull:
        return s.fullLists ? "full" : "";
    case StepField::Words:
        // Quoted as one word, because the reader joins separate words with a single blank and
        // would lose runs of blanks.
        return s.text.empty() ? "" : scenarioQuoted(s.text);
    case StepField::LogMode:
        return logModeWord(s.log);
    case StepField::Reply:
        // The quotes keep a reply whose text is none apart from the bare none that means no reply.
        return s.hasText ? scenarioQuoted(s.text) : "none";
    case StepField::Timer:
        return std::to_string(s.timer);
    case StepField::TimerState:
        return s.running ? "running" : "stopped";
    case StepField::Period:
        // Written only after running: the reader accepts stopped only as the last word, and a
        // period only from 1 up.
        return s.running && s.period > 0 ? std::to_string(s.period) : "";
    }
    return "";
}

Step stepOf(StepKind kind) {
    Step s;
    s.kind = kind;
    return s;
}

} // namespace

std::string stepLine(const Step& step) {
    const StepRow& row = stepRow(step.kind);
    std::string line(row.verb);
    if (!row.what.empty()) {
        line += ' ';
        line += row.what;
    }
    for (std::size_t f = 0; f < row.fieldCount; ++f) {
        const std::string word = fieldWord(row.fields[f], step);
        if (!word.empty()) {
            line += ' ' + word;
        }
    }
    return line;
}

Step pressStep(const std::string& panel, const std::string& control, const std::string& value) {
    Step s = stepOf(StepKind::Press);
    s.panel = panel;
    s.control = control;
    // An empty value is a press without one: the press carries an empty command either way.
    s.hasText = !value.empty();
    s.text = value;
    return s;
}

Step parentStep(const std::string& command) {
    Step s = stepOf(StepKind::Parent);
    s.text = command;
    return s;
}

Step setStep(int device, int slot, const std::string& text) {
    Step s = stepOf(StepKind::Set);
    s.device.number = device;
    s.slot = slot;
    s.text = text;
    return s;
}

Step advanceStep(long long ms) {
    Step s = stepOf(StepKind::Advance);
    s.ms = ms;
    return s;
}

Step logStep(LogMode mode) {
    Step s = stepOf(StepKind::Log);
    s.log = mode;
    return s;
}

Step facilityStep(const std::string& file) {
    Step s = stepOf(StepKind::Facility);
    s.text = file;
    return s;
}

Step sentStep(bool sent, const std::string& command) {
    Step s = stepOf(sent ? StepKind::ExpectSent : StepKind::ExpectNotSent);
    s.text = command;
    return s;
}

Step replyStep(const std::optional<std::string>& reply) {
    Step s = stepOf(StepKind::ExpectReply);
    // Keeps an empty reply, written as "", distinct from no reply, written as none.
    s.hasText = reply.has_value();
    s.text = reply.value_or("");
    return s;
}

} // namespace panelhost
