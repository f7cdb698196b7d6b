/*
 * Builds the records a host passes to the script: a split command, a button press, a parent
 * command's text and a revertive. Each object holds the memory its record points into, so a record
 * is valid only while its object lives. ButtonRecord contains a CommandRecord and points to it.
 */
#include "channel_records.h"

#include <cstring>
#include <new>

namespace panelhost {

CommandRecord::CommandRecord(const std::string& text)
    : record_(*new (storage_.data()) command_layout{}) {
    std::memset(record_.filler, reservedCommandFiller, sizeof record_.filler);
    // Absent fields share one empty string, so a reader of head, value or sub meets no null
    // pointer.
    char* empty = empty_.data();
    *empty = '\0';
    record_.head = empty;
    record_.value = empty;
    for (auto& s : record_.sub) {
        s = empty;
    }
    if (text.empty()) {
        return;
    }
    copy_ = std::make_unique<HostBytes>(text.size() + 1, 1, "the text of a press's split command");
    char* b = copy_->data();
    std::memcpy(b, text.c_str(), text.size() + 1);
    record_.buffer = b;
    record_.head = b;
    // Splits in place: "select.a.b=x.y" gives head "select", subs "a" and "b", and value "x.y",
    // because the scan stops at the first '='. It also stops once sub is full.
    for (std::size_t i = 0; i < text.size() && record_.subCount < parsed_command::maxSubs; ++i) {
        if (b[i] == '.') {
            b[i] = 0;
            record_.sub[record_.subCount++] = b + i + 1;
        } else if (b[i] == '=') {
            b[i] = 0;
            record_.hasValue = 1;
            record_.value = b + i + 1;
            break;
        }
    }
}

const parsed_command* CommandRecord::get() const {
    // Rests on the size and offset checks in command_layout.h.
    return reinterpret_cast<const parsed_command*>(&record_);
}
const char* CommandRecord::head() const {
    return record_.head;
}
const char* CommandRecord::value() const {
    return record_.value;
}

namespace {

char* copyText(HostBytes& bytes, const std::string& text) {
    // The extra byte is the terminator, so bytes must hold text.size() + 1.
    std::memcpy(bytes.data(), text.c_str(), text.size() + 1);
    return bytes.data();
}

} // namespace

ButtonRecord::ButtonRecord(std::string panel, std::string control, const std::string& command)
    : panel_(panel.size() + 1, 1, "the panel id of a button record"),
      control_(control.size() + 1, 1, "the control id of a button record"), command_(command) {
    button_record* record = new (record_.data()) button_record{};
    std::memcpy(record->reserved, reservedButtonWords, sizeof record->reserved);
    record->panel = copyText(panel_, panel);
    record->control = copyText(control_, control);
    record->command = command_.get();
}

TextRecord::TextRecord(const std::string& text)
    : bytes_(text.size() + 1, 1, "the text of a parent command") {
    copyText(bytes_, text);
}

// Text "42" needs the offset of text plus 3 bytes, which may be less than
// sizeof(revertive_record).
RevertiveRecord::RevertiveRecord(int device, int slot, const std::string& text)
    : storage_(offsetof(revertive_record, text) + text.size() + 1, alignof(revertive_record),
               "a revertive record") {
    // The record is as long as its text: only the fields before it are written as fields.
    std::memset(storage_.data(), 0, offsetof(revertive_record, text));
    revertive_record* r = get();
    r->device = device;
    r->reserved0 = reservedRevertiveWords[0];
    r->index = slot;
    r->reserved1 = reservedRevertiveWords[1];
    std::memcpy(reinterpret_cast<char*>(r) + offsetof(revertive_record, text), text.c_str(),
                text.size() + 1);
}

} // namespace panelhost
