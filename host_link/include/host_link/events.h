// The views of one host record that the event handlers receive. A view holds one pointer, owns
// nothing and lives for one call; its accessors copy out of the record. A null record, or a
// null text inside one, reads as empty.
#pragma once

#include "host_link/host_records.h"
#include "host_link/parsed_command.h"
#include "zarn_string.h"

class revertive_event {
public:
    explicit revertive_event(const revertive_record* record) : record_(record) {}
    int device() const;
    int index() const;
    zarn_string text() const;

private:
    const revertive_record* record_;
};

class button_event {
public:
    explicit button_event(const button_record* record) : record_(record) {}
    zarn_string panel() const;   // panel id
    zarn_string control() const; // control id
    zarn_string head() const;    // head of the press's command
    zarn_string value() const;   // value of the press's command (a list's chosen entry)

private:
    const button_record* record_;
};

class parent_event {
public:
    explicit parent_event(const parsed_command* command) : command_(command) {}
    zarn_string head() const;
    zarn_string value() const;

private:
    const parsed_command* command_;
};

// The host's data pointer of a type-6 or type-7 call, unread.
class host_data_event {
public:
    explicit host_data_event(void* data) : data_(data) {}
    void* data() const { return data_; }

private:
    void* data_;
};
