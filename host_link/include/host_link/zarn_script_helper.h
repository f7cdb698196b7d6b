// The base class of a script panel: keeps the host's callback object and the panel directory,
// turns every host call into a call of one of the virtual event handlers, and offers one
// operation per host command. A panel class derives from it and overrides the handlers.
//
// Everything runs on the thread that calls the export, callback or the destructor, one call at
// a time; nothing here starts a thread or takes a lock.
#pragma once

#include <cstddef>

#include "host_link/events.h"
#include "host_link/zarn_client_callback.h"
#include "zarn_string.h"

class zarn_script_helper : public zarn_client_callback {
public:
    // Keeps host (never owned; null means every host command is skipped) and a copy of
    // panelDirectory (null is taken as empty). Sends nothing.
    zarn_script_helper(zarn_client_callback* host, const char* panelDirectory);
    // Runs after the panel class's own tear-down: sends "AS" when there is a host, ignores and
    // never hands back its reply.
    ~zarn_script_helper() override;
    zarn_script_helper(const zarn_script_helper&) = delete;
    zarn_script_helper& operator=(const zarn_script_helper&) = delete;

    // The dispatcher. 1: revertive record -> revertiveEvent. 2: button record -> buttonEvent
    // (or the alarm control handling when it is on). 3: NUL-terminated parent command (null
    // allowed) -> parentEvent; returns a new buffer with the reply that the host hands back with
    // type 5, or null for an empty reply. 4: the timer id in the pointer value -> timerEvent.
    // 5: releases a buffer returned for type 3 (null ignored). 6, 7: type6Event, type7Event.
    // Any other type: nothing. Every type but 3 returns null.
    char* callback(void* data, int type) override;

    // Event handlers. The views live for the one call.
    virtual void buttonEvent(button_event& event) = 0;
    virtual int revertiveEvent(revertive_event& event) = 0;   // result unused
    virtual zarn_string parentEvent(parent_event& event) = 0; // the reply, may be empty
    virtual void type7Event(host_data_event& event);
    virtual void timerEvent(int id) = 0;
    virtual void type6Event(host_data_event& event);

    // Host commands. Each sends one text with type 0 when there is a host; fields in
    // apostrophes are texts (an apostrophe inside one is sent as a grave accent), the others
    // plain decimal numbers.

    // What the TP commands adding the entries of one numbered list share, written once for
    // them all: the property, the width of the entry's number, the separator after it, the
    // panel and the control. Holds its own copy of the texts, and the text of the command
    // being sent.
    class numbered_list {
    public:
        numbered_list(const zarn_string& property, int width, const zarn_string& separator,
                      const zarn_string& panel, const zarn_string& control);
        // Two lists of the panel that hold the same entries: each goes to control, then to
        // alsoControl.
        numbered_list(const zarn_string& property, int width, const zarn_string& separator,
                      const zarn_string& panel, const zarn_string& control,
                      const zarn_string& alsoControl);
        ~numbered_list();
        numbered_list(const numbered_list&) = delete;
        numbered_list& operator=(const numbered_list&) = delete;

    private:
        friend class zarn_script_helper;
        static constexpr std::size_t partsCapacity = 96;
        static constexpr std::size_t commandCapacity = 512;
        static constexpr int mostLists = 2;

        numbered_list(const zarn_string& property, int width, const zarn_string& separator,
                      const zarn_string& panel, const zarn_string& control,
                      const zarn_string* alsoControl);

        // " 'property=", the separator, then "' 'panel' 'control'" for each list; null when
        // long texts found no memory, and then nothing is sent for the lists.
        char* parts_;
        std::size_t headSize_;
        std::size_t separatorSize_;
        int lists_;
        std::size_t tailSize_[mostLists];
        std::size_t longestTail_;
        int width_;
        char inlineParts_[partsCapacity];
        // The numbers from 0 to below this one take just width digits (0: none, or no room);
        // such an entry is written in command_, where "TP 'property=", room for the number at
        // numberAt_ and the separator stand already, from entryAt_ on.
        unsigned fixedWidthLimit_;
        std::size_t numberAt_;
        std::size_t entryAt_;
        char command_[commandCapacity];
    };

    // A row of one panel's controls named by a prefix and a number ("Out_1" to "Out_32"), for
    // the TP commands that set one property of each: the text around the value and the number
    // written once for them all. Holds its own copy of the texts.
    class control_row {
    public:
        control_row(const zarn_string& property, const zarn_string& panel,
                    const zarn_string& prefix);
        ~control_row();
        control_row(const control_row&) = delete;
        control_row& operator=(const control_row&) = delete;

    private:
        friend class zarn_script_helper;
        static constexpr std::size_t partsCapacity = 96;
        // " 'property=", then "' 'panel' 'prefix"; null when long texts found no memory, and
        // then nothing is sent for the row.
        char* parts_;
        std::size_t headSize_;
        std::size_t middleSize_;
        char inlineParts_[partsCapacity];
    };

    // One name database of one device, for the RN commands that look up its names: the text
    // up to the index written once for them all.
    class name_database {
    public:
        name_database(int device, int database);

    private:
        friend class zarn_script_helper;
        // "RN device database " and room for the index (a sign and ten digits) and the NUL.
        char command_[40];
        std::size_t indexAt_;
    };

    // PS 'id' 'dir/file' ['extra']: show a panel. Reply tested for null only, never handed back.
    // True when the reply is not null; true without a host.
    bool showPanel(const zarn_string& id, const zarn_string& file, const zarn_string& extra);
    // PI 'id' 'dir/file' ['extra']: prepare a panel. Reply as showPanel.
    bool preparePanel(const zarn_string& id, const zarn_string& file, const zarn_string& extra);
    // PR 'id': remove a panel. Reply as showPanel.
    bool removePanel(const zarn_string& id);
    // TP 'property=value' 'panel' 'control'. Reply ignored.
    void setControl(const zarn_string& property, const zarn_string& value, const zarn_string& panel,
                    const zarn_string& control);
    // TP 'text' 'panel' 'control': a whole property=value or a bare word. Reply ignored.
    void setControl(const zarn_string& text, const zarn_string& panel, const zarn_string& control);
    // TP 'property=value' 'panel' 'prefixN' for control number of the row. Reply ignored.
    void setControl(control_row& row, int number, const zarn_string& value);
    // TP 'property=NNN<separator>text' 'panel' 'control' for an entry of the list: its number
    // with leading zeros to the list's width, "007 - CAM 7" for width 3 and separator " - ".
    // Reply ignored.
    void setControl(numbered_list& list, int number, const zarn_string& text);
    // TG 'panel' 'control' 'property': out = the value of the reply property=value (the whole
    // reply for property "all"); empty without a reply, and with a diagnostic when the reply
    // names another property. A non-null reply is handed back at once after copying.
    const zarn_string& textGet(const zarn_string& property, const zarn_string& panel,
                               const zarn_string& control, zarn_string& out);
    // CE 'panel' 'control'. Reply ignored.
    void enableControl(const zarn_string& panel, const zarn_string& control);
    // CD 'panel' 'control'. Reply ignored.
    void disableControl(const zarn_string& panel, const zarn_string& control);
    // SD 'name': *device and *offset (either may be null) = 0, then the first two tokens of the
    // reply read as decimal numbers. True when the host replied; a non-null reply is handed
    // back after reading.
    bool findDevice(zarn_string name, int* device, int* offset);
    // XI 'panel' 'filter': the comma-separated reply as a list (empty without a reply). A
    // non-null reply is handed back after reading.
    zarn_stringlist listControls(const zarn_string& panel, const zarn_string& filter);
    // RN device database index: out = a copy of the reply, unchanged without one. The reply
    // pointer is handed back always, null included.
    const zarn_string& lookupName(int device, int database, int index, zarn_string& out);
    // The same for a name database written once: RN device database index.
    const zarn_string& lookupName(name_database& names, int index, zarn_string& out);
    // IR device first last ['ADD']. Reply ignored.
    void registerSlots(int device, int first, int last, bool add);
    // IU device. Reply ignored.
    void unregisterDevice(int device);
    // IP device first last. Reply ignored.
    void pollSlots(int device, int first, int last);
    // IW device 'value' slot flag. A value over 256 bytes is sent whole, after a warning on the
    // debug output (written with or without a host). Reply ignored.
    void writeSlot(int device, const zarn_string& value, int slot, bool flag);
    // ET id period, or ET id when period is 0. Reply ignored.
    void startTimer(int id, int period);
    // ET id. Reply ignored.
    void stopTimer(int id);
    // Fills %1 to %9 of format with t1 to t9 in turn and writes the result to the debug output.
    static void debugMessage(const zarn_string& format, const zarn_string& t1,
                             const zarn_string& t2, const zarn_string& t3, const zarn_string& t4,
                             const zarn_string& t5, const zarn_string& t6, const zarn_string& t7,
                             const zarn_string& t8, const zarn_string& t9);

    // Applies an alarm text to every alarm control of panel 1 (the ids XI lists for "alm_"):
    // "ack" or "4" acknowledges, another one-character text sets that value, anything else
    // only sets the alarm text.
    void actionAlarmControls(const zarn_string& alarm);

protected:
    // Off after construction. When on, presses of "ActionAll" with an alarm command and of
    // "AckAll" go to actionAlarmControls instead of buttonEvent.
    void setAlarmHandling(bool on) { alarmHandling = on; }

    zarn_client_callback* host;
    zarn_string panelDirectory;
    bool alarmHandling;

private:
    // Sends one command text; returns the host's reply (null without a host or a text).
    char* send(const char* command);
    // Hands a host reply back with type 5.
    void handBack(char* reply);
    // The entry of the lists in command texts of their own: one that does not fit the lists'
    // own text, or whose number does not take just the lists' width.
    void sendWholeEntry(const numbered_list& list, int number, const zarn_string& text);
};
