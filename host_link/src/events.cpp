/*
 * Gives event handlers read access to the record behind an event. A missing record, or for head
 * and value a missing parsed command, reads as 0 or an empty string, and a null text inside a
 * present record passes through textOf and comes out empty as well. A handler can use each result
 * without a test of its own, but it cannot tell an absent field from an empty one.
 */
#include "host_link/events.h"

namespace {

// A record from the host may lack a text; it reads as empty rather than crash.
zarn_string textOf(const char* text) {
    return zarn_string(text != nullptr ? text : "");
}

} // namespace

int revertive_event::device() const {
    return record_ != nullptr ? record_->device : 0;
}

int revertive_event::index() const {
    return record_ != nullptr ? record_->index : 0;
}

zarn_string revertive_event::text() const {
    return record_ != nullptr ? textOf(revertiveText(record_)) : zarn_string();
}

zarn_string button_event::panel() const {
    return record_ != nullptr ? textOf(record_->panel) : zarn_string();
}

zarn_string button_event::control() const {
    return record_ != nullptr ? textOf(record_->control) : zarn_string();
}

zarn_string button_event::head() const {
    if (record_ == nullptr || record_->command == nullptr) {
        return zarn_string();
    }
    return textOf(record_->command->head);
}

zarn_string button_event::value() const {
    if (record_ == nullptr || record_->command == nullptr) {
        return zarn_string();
    }
    return textOf(record_->command->value);
}

zarn_string parent_event::head() const {
    return command_ != nullptr ? textOf(command_->head) : zarn_string();
}

zarn_string parent_event::value() const {
    return command_ != nullptr ? textOf(command_->value) : zarn_string();
}
