/*
 * Turns the calls of a panel into command texts for the host: a two-letter word followed by
 * fields, passed through send to the host's callback. Operations that read a reply's text copy or
 * parse it first and then return it with handBack, so nothing they give their caller points into
 * the host's memory. For commands repeated with small changes, numbered_list, control_row and
 * name_database hold the unchanging parts already written, and the matching setControl and
 * lookupName calls fill in the rest. These prepared objects must exist before such calls, and two
 * of them are written to during the call.
 */
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <new>

#include "command_text.h"
#include "host_link/decode_zarn_string.h"
#include "host_link/zarn_script_helper.h"
#include "platform/debug_output.h"

namespace {

constexpr int maxWriteLength = 256;

// PS and PI: the layout file behind the panel directory when there is one, then the extra text
// when there is one. Hands the text to send and returns its reply.
template <class Send>
char* sendPanelCommand(const char (&word)[3], const zarn_string& id, const zarn_string& directory,
                       const zarn_string& file, const zarn_string& extra, Send send) {
    // The directory and the extra text are each optional, which gives four forms. An empty
    // directory must not put a bare slash before the file, and an empty extra text leaves its
    // field out altogether.
    const bool inDirectory = directory.length() > 0;
    const bool withExtra = extra.length() > 0;
    if (inDirectory && withExtra) {
        // The command_text lives until the end of this full expression, so send may use its
        // characters during the call but must not keep them.
        return send(command_text(word, text_field(id), joined_field(directory, '/', file),
                                 text_field(extra)));
    }
    if (inDirectory) {
        return send(command_text(word, text_field(id), joined_field(directory, '/', file)));
    }
    if (withExtra) {
        return send(command_text(word, text_field(id), text_field(file), text_field(extra)));
    }
    return send(command_text(word, text_field(id), text_field(file)));
}

// Room for the parts that a prepared command writes once: the inline bytes when they are
// enough, else the heap; null without memory.
char* partsRoom(char* inlineParts, std::size_t capacity, std::uint64_t most) {
    // The size is held in 64 bits so that adding up the field sizes does not wrap where size_t is
    // narrower.
    if (most <= capacity) {
        return inlineParts;
    }
    // Without this test the cast could cut a size above SIZE_MAX down to a small one, and the
    // later writes would run past the block. The owner tells the two kinds of room apart by
    // comparing with its inline array, and frees only the heap kind.
    return most > SIZE_MAX ? nullptr : new (std::nothrow) char[static_cast<std::size_t>(most)];
}

} // namespace

// Without a host nothing is sent and there is no reply; the operations whose result differs
// from that of a null reply test for the host themselves.
char* zarn_script_helper::send(const char* command) {
    // A null command is dropped here too, so callers can pass c_str() on without testing it.
    if (host == nullptr || command == nullptr) {
        return nullptr;
    }
    // The host only reads the text, during this call.
    return host->callback(const_cast<char*>(command), zarn_type::command);
}

// Gives a reply back to the host that made it. Its text must not be read afterwards, so callers
// copy what they need first. Replies going the other way, from parentEvent, are freed by callback
// when the host hands them back.
void zarn_script_helper::handBack(char* reply) {
    if (host != nullptr) {
        host->callback(reply, zarn_type::handBack);
    }
}

bool zarn_script_helper::showPanel(const zarn_string& id, const zarn_string& file,
                                   const zarn_string& extra) {
    // Tested here because send would return null without a host, and that would read as a failure.
    if (host == nullptr) {
        return true;
    }
    return sendPanelCommand(
               "PS", id, panelDirectory, file, extra,
               [this](const command_text& command) { return send(command.c_str()); }) != nullptr;
}

bool zarn_script_helper::preparePanel(const zarn_string& id, const zarn_string& file,
                                      const zarn_string& extra) {
    if (host == nullptr) {
        return true;
    }
    return sendPanelCommand(
               "PI", id, panelDirectory, file, extra,
               [this](const command_text& command) { return send(command.c_str()); }) != nullptr;
}

bool zarn_script_helper::removePanel(const zarn_string& id) {
    if (host == nullptr) {
        return true;
    }
    return send(command_text("PR", text_field(id)).c_str()) != nullptr;
}

void zarn_script_helper::setControl(const zarn_string& property, const zarn_string& value,
                                    const zarn_string& panel, const zarn_string& control) {
    // Property and value share one field, so property "text" with value "On" gives text=On,
    // followed by the panel and the control.
    send(command_text("TP", joined_field(property, '=', value), text_field(panel),
                      text_field(control))
             .c_str());
}

// Here the caller supplies the whole first field, including any property name and equals sign.
void zarn_script_helper::setControl(const zarn_string& text, const zarn_string& panel,
                                    const zarn_string& control) {
    send(command_text("TP", text_field(text), text_field(panel), text_field(control)).c_str());
}

zarn_script_helper::numbered_list::numbered_list(const zarn_string& property, int width,
                                                 const zarn_string& separator,
                                                 const zarn_string& panel,
                                                 const zarn_string& control)
    : numbered_list(property, width, separator, panel, control, nullptr) {}

zarn_script_helper::numbered_list::numbered_list(const zarn_string& property, int width,
                                                 const zarn_string& separator,
                                                 const zarn_string& panel,
                                                 const zarn_string& control,
                                                 const zarn_string& alsoControl)
    : numbered_list(property, width, separator, panel, control, &alsoControl) {}

// Writes the parts that all entries share into one block, in this order: head, separator, tail of
// the first list, tail of the second list if there is one. The stored sizes are the only record of
// where each part starts, so the order here must match the pointer steps in setControl and
// sendWholeEntry.
zarn_script_helper::numbered_list::numbered_list(const zarn_string& property, int width,
                                                 const zarn_string& separator,
                                                 const zarn_string& panel,
                                                 const zarn_string& control,
                                                 const zarn_string* alsoControl)
    : parts_(inlineParts_), headSize_(0), separatorSize_(0), lists_(alsoControl ? 2 : 1),
      tailSize_(), longestTail_(0), width_(width), fixedWidthLimit_(0), numberAt_(0), entryAt_(0) {
    // The second element is null for a single list; lists_ is then 1 and keeps the loops below
    // from dereferencing it.
    const zarn_string* const controls[mostLists] = {&control, alsoControl};
    // The TP's first field opened up to the entry, the separator after the entry's number, ...
    const property_opening head(property);
    const quoted_text separatorText(separator);
    // ... and after the entry, for each list: that field closed, the panel and control fields.
    const text_field panelField(panel);
    std::uint64_t most = fieldsSize(head, separatorText);
    for (int i = 0; i < lists_; ++i) {
        // The extra 1 is the apostrophe that closes the first field.
        most += 1 + fieldsSize(panelField, text_field(*controls[i]));
    }
    parts_ = partsRoom(inlineParts_, partsCapacity, most);
    if (parts_ == nullptr) {
        // The sizes and fixedWidthLimit_ are still 0 and parts_ is null, so later setControl calls
        // on this list send nothing.
        return;
    }
    char* out = head.write(parts_);
    // Measured from the write position, since most also counts the parts that follow.
    headSize_ = static_cast<std::size_t>(out - parts_);
    out = separatorText.write(out);
    separatorSize_ = separatorText.n;
    for (int i = 0; i < lists_; ++i) {
        char* const tail = out;
        *out++ = command_detail::apostrophe;
        out = writeFields(out, panelField, text_field(*controls[i]));
        tailSize_[i] = static_cast<std::size_t>(out - tail);
        // The longest tail lets setControl check the room once for both lists.
        longestTail_ = std::max(longestTail_, tailSize_[i]);
    }

    // Up to nine digits: 10^9 still fits an unsigned.
    if (width < 1 || width > 9 || most + static_cast<std::uint64_t>(width) >= commandCapacity) {
        // With fixedWidthLimit_ left at 0, no number passes the test in setControl, so each entry
        // is built in full by sendWholeEntry. Getting past this point also means entryAt_ cannot
        // exceed commandCapacity, which the subtraction in setControl relies on.
        return;
    }
    command_[0] = 'T';
    command_[1] = 'P';
    std::memcpy(command_ + 2, parts_, headSize_);
    // The 2 skips the command word. With a headSize_ of 8, a width of 3 and a separatorSize_ of 3,
    // the digits start at 10, the separator at 13 and the entry text at 16.
    numberAt_ = 2 + headSize_;
    entryAt_ = numberAt_ + static_cast<std::size_t>(width);
    std::memcpy(command_ + entryAt_, parts_ + headSize_, separatorSize_);
    entryAt_ += separatorSize_;
    // Becomes ten to the power of width, the first number that needs more digits than the gap
    // holds: width 3 gives 1000, so 0 to 999 fit.
    fixedWidthLimit_ = 1;
    for (int digit = 0; digit < width; ++digit) {
        fixedWidthLimit_ *= 10;
    }
}

zarn_script_helper::numbered_list::~numbered_list() {
    // After a failed allocation parts_ is null, which also differs from the inline array; delete[]
    // on null does nothing.
    if (parts_ != inlineParts_) {
        delete[] parts_;
    }
}

zarn_script_helper::control_row::control_row(const zarn_string& property, const zarn_string& panel,
                                             const zarn_string& prefix)
    : parts_(inlineParts_), headSize_(0), middleSize_(0) {
    // The TP's first field opened up to the value; after the value, that field closed, the
    // panel field, and the control field opened with the prefix.
    const property_opening head(property);
    const text_field panelField(panel);
    const quoted_text prefixText(prefix);
    // The 3 covers the bytes written singly below: two apostrophes and a blank.
    parts_ = partsRoom(inlineParts_, partsCapacity,
                       fieldsSize(head, panelField, prefixText) + std::uint64_t{3});
    if (parts_ == nullptr) {
        return;
    }
    char* out = head.write(parts_);
    headSize_ = static_cast<std::size_t>(out - parts_);
    *out++ = command_detail::apostrophe;
    out = panelField.write(out);
    *out++ = ' ';
    *out++ = command_detail::apostrophe;
    out = prefixText.write(out);
    // The middle part runs from the closing apostrophe of the value to the end of the prefix,
    // leaving the control field open for the number.
    middleSize_ = static_cast<std::size_t>(out - parts_) - headSize_;
}

zarn_script_helper::control_row::~control_row() {
    if (parts_ != inlineParts_) {
        delete[] parts_;
    }
}

// Joins the prepared pieces around the value and the number. With prefix "btn_" and number 7 the
// control field becomes btn_7; the final apostrophe closes the field that the constructor left
// open.
void zarn_script_helper::setControl(control_row& row, int number, const zarn_string& value) {
    if (row.parts_ == nullptr) {
        return;
    }
    send(command_text("TP", written_field{row.parts_, row.headSize_}, quoted_text(value),
                      written_field{row.parts_ + row.headSize_, row.middleSize_},
                      padded_number{number, 0}, written_field{"'", 1})
             .c_str());
}

// A negative number turns into an unsigned value of at least 2^31, above the largest limit of
// 10^9, so the one comparison below sends both negative and too large numbers to sendWholeEntry.
void zarn_script_helper::setControl(numbered_list& list, int number, const zarn_string& text) {
    const quoted_text entryText(text);
    // Most entries write only their number and text in the list's own command text, then each
    // list's end after them. (A list without its parts has no fixed width either.)
    if (static_cast<unsigned>(number) < list.fixedWidthLimit_ &&
        entryText.n + list.longestTail_ < numbered_list::commandCapacity - list.entryAt_) {
        // The room test above is strict, which keeps one byte free for the terminating null after
        // the longest tail.
        const char* tail = list.parts_ + list.headSize_ + list.separatorSize_;
        // Exactly width_ digits are overwritten in place, so nothing of the previous number
        // remains and the separator behind them stays put.
        command_detail::writeDigits(list.command_ + list.numberAt_, static_cast<unsigned>(number),
                                    list.width_);
        // The end of the entry text stays fixed while the loop writes each list's tail there,
        // replacing the tail before it.
        char* const end = entryText.write(list.command_ + list.entryAt_);
        // The step adds the size of the tail just used and then advances i; the tails lie one
        // after another in parts_.
        for (int i = 0; i < list.lists_; tail += list.tailSize_[i++]) {
            *command_detail::copyWritten(end, tail, list.tailSize_[i]) = '\0';
            send(list.command_);
        }
        return;
    }
    sendWholeEntry(list, number, text);
}

// The slower path for entries that do not fit the prepared command: the number may be negative or
// wider than the list's width, and the text of any length that command_text can hold. The list is
// only read, so its prepared command stays usable for the next entry.
void zarn_script_helper::sendWholeEntry(const numbered_list& list, int number,
                                        const zarn_string& text) {
    if (list.parts_ == nullptr) {
        return;
    }
    const char* const separator = list.parts_ + list.headSize_;
    const char* tail = separator + list.separatorSize_;
    for (int i = 0; i < list.lists_; tail += list.tailSize_[i++]) {
        send(command_text("TP", written_field{list.parts_, list.headSize_},
                          padded_number{number, list.width_},
                          written_field{separator, list.separatorSize_}, quoted_text(text),
                          written_field{tail, list.tailSize_[i]})
                 .c_str());
    }
}

// Asks for a property of a control and stores the answer in out, which is also what is returned.
// The reply is expected as property=value: asked for "text", the reply "text=Hello" gives "Hello".
// No reply, or a reply naming another property, gives an empty text.
const zarn_string& zarn_script_helper::textGet(const zarn_string& property,
                                               const zarn_string& panel, const zarn_string& control,
                                               zarn_string& out) {
    char* reply = send(
        command_text("TG", text_field(panel), text_field(control), text_field(property)).c_str());
    if (reply == nullptr) {
        out = "";
        return out;
    }
    // Copied before handBack, because the split and the debug message below still need the text.
    const zarn_string returned(reply);
    handBack(reply);
    // For "all" the reply is passed on whole, without being split or checked against the requested
    // name.
    if (property == "all") {
        out = returned;
        return out;
    }
    zarn_string before;
    zarn_string after;
    returned.split('=', before, after);
    if (before == property) {
        out = after;
        return out;
    }
    // Fills the four places of debugMessage that this format does not use.
    const zarn_string none;
    debugMessage("textGet: value returned \"%1\" was not the value requested \"%2\" (value "
                 "returned was \"%3\" from control \"%4\", on panel \"%5\")",
                 before, property, returned, control, panel, none, none, none, none);
    out = "";
    return out;
}

void zarn_script_helper::enableControl(const zarn_string& panel, const zarn_string& control) {
    send(command_text("CE", text_field(panel), text_field(control)).c_str());
}

void zarn_script_helper::disableControl(const zarn_string& panel, const zarn_string& control) {
    send(command_text("CD", text_field(panel), text_field(control)).c_str());
}

// Either pointer may be null when the caller does not want that number. Both results are set to 0
// before the command goes out, so they are defined even when false is returned.
bool zarn_script_helper::findDevice(zarn_string name, int* device, int* offset) {
    if (device != nullptr) {
        *device = 0;
    }
    if (offset != nullptr) {
        *offset = 0;
    }
    char* reply = send(command_text("SD", text_field(name)).c_str());
    if (reply == nullptr) {
        return false;
    }
    {
        // The reply is split at blanks outside apostrophes: "12 5" gives device 12 and offset 5. A
        // missing second part reads as the empty text, not as an invalid pointer.
        const decodeZARNString tokens(reply, '\'');
        if (device != nullptr) {
            *device = zarn_string(tokens.tokens[0]).toInt();
        }
        if (offset != nullptr) {
            *offset = zarn_string(tokens.tokens[1]).toInt();
        }
    }
    handBack(reply);
    return true;
}

zarn_stringlist zarn_script_helper::listControls(const zarn_string& panel,
                                                 const zarn_string& filter) {
    char* reply = send(command_text("XI", text_field(panel), text_field(filter)).c_str());
    if (reply == nullptr) {
        return zarn_stringlist();
    }
    // The list is built from a copy of the reply, split at commas, before the reply goes back.
    zarn_stringlist controls(zarn_string(reply), ',');
    handBack(reply);
    return controls;
}

// Writes the RN command up to the place of the index. Device and database are fixed from then on;
// indexAt_ marks where each lookup writes its own index.
zarn_script_helper::name_database::name_database(int device, int database) {
    char* out = command_;
    *out++ = 'R';
    *out++ = 'N';
    out = number_field(device).write(out);
    out = number_field(database).write(out);
    *out++ = ' ';
    indexAt_ = static_cast<std::size_t>(out - command_);
}

// Builds the opening of the command for a single lookup. Reading many names from one database is
// cheaper with a name_database kept by the caller.
const zarn_string& zarn_script_helper::lookupName(int device, int database, int index,
                                                  zarn_string& out) {
    name_database names(device, database);
    return lookupName(names, index, out);
}

// Writes the index and a new terminating null over those of the last lookup, so a shorter index
// leaves no digits behind: 7 after 128 reads as 7. The object is changed by this, hence the
// non-const reference.
const zarn_string& zarn_script_helper::lookupName(name_database& names, int index,
                                                  zarn_string& out) {
    *command_detail::writeDecimal(names.command_ + names.indexAt_, index) = '\0';
    char* reply = send(names.command_);
    // Without a reply out keeps what it held before, unlike textGet, which empties it. A caller
    // that reuses one string in a loop would then see the previous name.
    if (reply != nullptr) {
        out = reply;
    }
    handBack(reply); // the host expects every RN reply back, null included
    return out;
}

// The two forms differ only in the trailing ADD field, which is left out entirely when add is
// false.
void zarn_script_helper::registerSlots(int device, int first, int last, bool add) {
    if (add) {
        send(command_text("IR", number_field(device), number_field(first), number_field(last),
                          text_field("ADD"))
                 .c_str());
    } else {
        send(command_text("IR", number_field(device), number_field(first), number_field(last))
                 .c_str());
    }
}

void zarn_script_helper::unregisterDevice(int device) {
    send(command_text("IU", number_field(device)).c_str());
}

void zarn_script_helper::pollSlots(int device, int first, int last) {
    send(command_text("IP", number_field(device), number_field(first), number_field(last)).c_str());
}

void zarn_script_helper::writeSlot(int device, const zarn_string& value, int slot, bool flag) {
    // The length test only produces a debug message; the value is neither shortened nor held back.
    if (value.length() > maxWriteLength) {
        platform::debugOutput("The IW string is too long (max 256 chars)\n");
    }
    send(command_text("IW", number_field(device), text_field(value), number_field(slot),
                      flag_field(flag))
             .c_str());
}

void zarn_script_helper::startTimer(int id, int period) {
    // A period of 0 leaves the second field out, which is the same command that stopTimer sends,
    // so starting with 0 stops the timer.
    if (period != 0) {
        send(command_text("ET", number_field(id), number_field(period)).c_str());
    } else {
        send(command_text("ET", number_field(id)).c_str());
    }
}

void zarn_script_helper::stopTimer(int id) {
    send(command_text("ET", number_field(id)).c_str());
}

void zarn_script_helper::debugMessage(const zarn_string& format, const zarn_string& t1,
                                      const zarn_string& t2, const zarn_string& t3,
                                      const zarn_string& t4, const zarn_string& t5,
                                      const zarn_string& t6, const zarn_string& t7,
                                      const zarn_string& t8, const zarn_string& t9) {
    // All nine texts are applied in order whatever the format uses, so callers with fewer pass
    // empty strings for the rest. The result goes to the platform's debug output and needs no
    // host.
    const zarn_string message =
        format.arg(t1).arg(t2).arg(t3).arg(t4).arg(t5).arg(t6).arg(t7).arg(t8).arg(t9);
    platform::debugOutput(message);
}
