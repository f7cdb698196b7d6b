// The facility the emulated host serves: devices found by name, with their name databases and
// the current text of their slots.
#pragma once

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace panelhost {

struct Device {
    std::string name;
    int number = 0;
    // Name database number -> entries; entry index i (from 1) is element i - 1. An empty
    // optional is an index without a name.
    std::map<int, std::vector<std::optional<std::string>>> databases;
    std::map<int, std::string> slots; // slot index -> current text

    // Entry index of a database, or nothing where there is none.
    const std::string* name_of(int database, int index) const;
};

class Facility {
public:
    void addDevice(Device device); // the caller keeps names and numbers unique
    const Device* findByName(const std::string& name) const;
    const Device* findByNumber(int number) const;
    Device* findByNumber(int number);
    const std::vector<Device>& devices() const { return devices_; }

private:
    std::vector<Device> devices_;
};

// Three devices, enough to run the Vantrel panel: "CTA SDI Router" (device 7: 128 sources in
// database 0, 128 destinations in database 1, 128 mixer input choices in database 3), "CTA Audio
// Router" (device 8: 64 destinations in database 1) and "CTA Tally Infodriver" (device 12, with
// plausible values in slots 101 to 136, 301 to 428, 501 to 628, 631 to 694 and 701 to 828).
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
