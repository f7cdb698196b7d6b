// A step written as a scenario line, by the steps' table: the row's words, then each field the
// step has, each written so that the reader takes it back as it is. The writers of scenarios (a
// capture's, diff's shortened storms) make their steps here.
#pragma once

#include <optional>
#include <string>

#include "step.h"

namespace panelhost {

// A word of a scenario line: bare where it can be, else in double quotes; and the same always
// in double quotes (a text where a bare word would mean something else).
std::string scenarioWord(const std::string& text);
std::string scenarioQuoted(const std::string& text);

// The line of the step, without its end. Its texts must hold no line end.
std::string stepLine(const Step& step);

// The steps the writers make, with what their lines carry.
Step pressStep(const std::string& panel, const std::string& control, const std::string& value);
Step parentStep(const std::string& command);
Step setStep(int device, int slot, const std::string& text);
Step advanceStep(long long ms);
Step logStep(LogMode mode);
Step facilityStep(const std::string& file);
// expect sent, or expect not-sent.
Step sentStep(bool sent, const std::string& command);
// expect reply TEXT, or expect reply none for no reply.
Step replyStep(const std::optional<std::string>& reply);

} // namespace panelhost
