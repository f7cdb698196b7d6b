/*
 * Keeps the devices in the order they were added and finds them by linear search, so the earliest
 * match wins and null means none.
 */
#include "facility.h"

namespace panelhost {

const std::string* Device::name_of(int database, int index) const {
    auto db = databases.find(database);
    // Indexes start at 1: with three entries, 3 reads element 2, while 0 and 4 give null.
    if (db == databases.end() || index < 1 || static_cast<std::size_t>(index) > db->second.size()) {
        return nullptr;
    }
    const auto& entry = db->second[static_cast<std::size_t>(index) - 1];
    // An empty entry also gives null, just like an unknown database.
    return entry ? &*entry : nullptr;
}

void Facility::addDevice(Device device) {
    // Duplicate names or numbers are not refused; the later device is merely hidden from the
    // lookups.
    devices_.push_back(std::move(device));
}

const Device* Facility::findByName(const std::string& name) const {
    for (const auto& d : devices_) {
        if (d.name == name) {
            return &d;
        }
    }
    return nullptr;
}

const Device* Facility::findByNumber(int number) const {
    for (const auto& d : devices_) {
        if (d.number == number) {
            return &d;
        }
    }
    return nullptr;
}

Device* Facility::findByNumber(int number) {
    for (auto& d : devices_) {
        if (d.number == number) {
            return &d;
        }
    }
    return nullptr;
}

const Device* Facility::viewedDevice() const {
    for (const auto& d : devices_) {
        // Devices without ranges are passed over, whatever their position.
        if (!d.ranges.empty()) {
            return &d;
        }
    }
    return nullptr;
}

} // namespace panelhost
