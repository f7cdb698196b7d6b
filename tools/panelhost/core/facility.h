// The facility the emulated host serves: devices found by name, with their name databases, the
// current text of their slots, and the ranges of slots that views show.
#pragma once

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace panelhost {

// A range of a device's slots that views show together, named as a panel's engineer knows it.
struct SlotRange {
    std::string name;
    int first = 0;
    int last = 0;
    std::string panel; // the id of the panel that shows and edits it; empty for none
};

struct Device {
    std::string name;
    int number = 0;
    // Name database number -> entries; entry index i (from 1) is element i - 1. An empty
    // optional is an index without a name.
    std::map<int, std::vector<std::optional<std::string>>> databases;
    std::map<int, std::string> slots; // slot index -> current text
    std::vector<SlotRange> ranges;    // in the order views show them

    // Entry index of a database, or nothing where there is none.
    const std::string* name_of(int database, int index) const;
};

class Facility {
public:
    std::string description; // free text, kept as the file gave it

    void addDevice(Device device); // the caller keeps names and numbers unique
    const Device* findByName(const std::string& name) const;
    const Device* findByNumber(int number) const;
    Device* findByNumber(int number);
    const std::vector<Device>& devices() const { return devices_; }
    // The device whose slot ranges views show: the first that declares any; null for none.
    const Device* viewedDevice() const;

private:
    std::vector<Device> devices_;
};

// Three devices, enough to run the Vantrel panel, with plausible names and values, and the
// slot ranges its working panels edit.
Facility defaultFacility();

// Reads a facility file. On failure returns nothing and sets error to a message that names the
// file, the field and what is wrong; nothing of a bad file is kept.
std::optional<Facility> loadFacility(const std::filesystem::path& file, std::string& error);
// The same from a text; fileName is only used in messages.
std::optional<Facility> parseFacility(const std::string& text, const std::string& fileName,
                                      std::string& error);
// The facility as a JSON text that loadFacility reads back.
std::string facilityToJson(const Facility& facility);

} // namespace panelhost
