// Reading and writing facility files. Every check names the field it failed on.
#include <fstream>
#include <limits>
#include <set>
#include <sstream>

#include <nlohmann/json.hpp>

#include "facility.h"
#include "host_command.h"

namespace panelhost {
namespace {

using nlohmann::json;

struct FieldError {
    std::string field;
    std::string what;
};

[[noreturn]] void fail(const std::string& field, const std::string& what) {
    throw FieldError{field, what};
}

// A whole decimal number in a key, as "101": no sign, no blanks, no leading zeros.
int keyNumber(const std::string& key, const std::string& field) {
    const auto n = parsePlainDecimal(key, 0, std::numeric_limits<int>::max());
    if (!n) {
        fail(field, "the key \"" + key + "\" is not a whole number from 0 to 2147483647");
    }
    return static_cast<int>(*n);
}

void onlyKeys(const json& object, const std::string& field,
              std::initializer_list<const char*> allowed) {
    for (auto it = object.begin(); it != object.end(); ++it) {
        bool known = false;
        for (const char* k : allowed) {
            known = known || it.key() == k;
        }
        if (!known) {
            std::string list;
            for (const char* k : allowed) {
                list += list.empty() ? k : std::string(", ") + k;
            }
            fail(field.empty() ? it.key() : field + "." + it.key(),
                 "unknown field (known fields: " + list + ")");
        }
    }
}

int slotNumber(const json& value, const std::string& field) {
    if (!value.is_number_integer() || value.get<long long>() < 0 ||
        value.get<long long>() > std::numeric_limits<int>::max()) {
        fail(field, "must be a whole number from 0 to 2147483647");
    }
    return value.get<int>();
}

SlotRange readRange(const json& value, const std::string& field) {
    if (!value.is_object()) {
        fail(field, "must be an object with name, first and last");
    }
    onlyKeys(value, field, {"name", "first", "last", "panel"});
    for (const char* key : {"name", "first", "last"}) {
        if (!value.contains(key)) {
            fail(field + "." + key, "is missing");
        }
    }
    SlotRange range;
    if (!value["name"].is_string() || value["name"].get<std::string>().empty()) {
        fail(field + ".name", "must be a non-empty text");
    }
    range.name = value["name"].get<std::string>();
    range.first = slotNumber(value["first"], field + ".first");
    range.last = slotNumber(value["last"], field + ".last");
    if (range.last < range.first) {
        fail(field + ".last", "must not be below first (" + std::to_string(range.first) + ")");
    }
    if (value.contains("panel")) {
        if (!value["panel"].is_string()) {
            fail(field + ".panel", "must be a text (a panel id)");
        }
        range.panel = value["panel"].get<std::string>();
    }
    return range;
}

Device readDevice(const json& value, const std::string& field) {
    if (!value.is_object()) {
        fail(field, "must be an object with name and number");
    }
    onlyKeys(value, field, {"name", "number", "databases", "slots", "ranges"});
    Device device;

    if (!value.contains("name")) {
        fail(field + ".name", "is missing");
    }
    const json& name = value["name"];
    if (!name.is_string() || name.get<std::string>().empty()) {
        fail(field + ".name", "must be a non-empty text");
    }
    device.name = name.get<std::string>();
    if (device.name.find('\'') != std::string::npos) {
        fail(field + ".name", "must not contain an apostrophe (the look-up sends it between "
                              "apostrophes)");
    }

    if (!value.contains("number")) {
        fail(field + ".number", "is missing");
    }
    const json& number = value["number"];
    if (!number.is_number_integer() || number.get<long long>() < 1 ||
        number.get<long long>() > std::numeric_limits<int>::max()) {
        fail(field + ".number", "must be a whole number from 1 to 2147483647");
    }
    device.number = number.get<int>();

    if (value.contains("databases")) {
        const json& databases = value["databases"];
        const std::string dbField = field + ".databases";
        if (!databases.is_object()) {
            fail(dbField, "must be an object of database number -> list of names");
        }
        for (auto it = databases.begin(); it != databases.end(); ++it) {
            const std::string f = dbField + "." + it.key();
            int db = keyNumber(it.key(), f);
            if (!it->is_array()) {
                fail(f, "must be a list of names (entry 1 first; null for an entry without one)");
            }
            auto& names = device.databases[db];
            for (std::size_t i = 0; i < it->size(); ++i) {
                const json& entry = (*it)[i];
                if (entry.is_null()) {
                    names.emplace_back();
                } else if (entry.is_string()) {
                    names.emplace_back(entry.get<std::string>());
                } else {
                    fail(f + "[" + std::to_string(i) + "]", "must be a text or null");
                }
            }
        }
    }

    if (value.contains("slots")) {
        const json& slots = value["slots"];
        const std::string slotField = field + ".slots";
        if (!slots.is_object()) {
            fail(slotField, "must be an object of slot index -> text");
        }
        for (auto it = slots.begin(); it != slots.end(); ++it) {
            const std::string f = slotField + "." + it.key();
            int slot = keyNumber(it.key(), f);
            if (it->is_string()) {
                device.slots[slot] = it->get<std::string>();
            } else if (it->is_number_integer()) {
                device.slots[slot] = std::to_string(it->get<long long>());
            } else {
                fail(f, "must be a text or a whole number");
            }
        }
    }

    if (value.contains("ranges")) {
        const json& ranges = value["ranges"];
        if (!ranges.is_array()) {
            fail(field + ".ranges", "must be a list of slot ranges");
        }
        for (std::size_t i = 0; i < ranges.size(); ++i) {
            device.ranges.push_back(
                readRange(ranges[i], field + ".ranges[" + std::to_string(i) + "]"));
        }
    }
    return device;
}

Facility readFacility(const json& root) {
    if (!root.is_object()) {
        fail("(top level)", "must be an object with a field \"devices\"");
    }
    onlyKeys(root, "", {"description", "devices"});
    if (!root.contains("devices")) {
        fail("devices", "is missing");
    }
    const json& devices = root["devices"];
    if (!devices.is_array()) {
        fail("devices", "must be a list of devices");
    }
    Facility facility;
    if (root.contains("description")) {
        if (!root["description"].is_string()) {
            fail("description", "must be a text");
        }
        facility.description = root["description"].get<std::string>();
    }
    std::set<std::string> names;
    std::set<int> numbers;
    for (std::size_t i = 0; i < devices.size(); ++i) {
        const std::string field = "devices[" + std::to_string(i) + "]";
        Device device = readDevice(devices[i], field);
        if (!names.insert(device.name).second) {
            fail(field + ".name", "\"" + device.name + "\" names an earlier device too");
        }
        if (!numbers.insert(device.number).second) {
            fail(field + ".number", std::to_string(device.number) + " is an earlier device's too");
        }
        facility.addDevice(std::move(device));
    }
    return facility;
}

std::string lineAndColumn(const std::string& text, std::size_t byte) {
    std::size_t line = 1, column = 1;
    for (std::size_t i = 0; i + 1 < byte && i < text.size(); ++i) {
        if (text[i] == '\n') {
            ++line;
            column = 1;
        } else {
            ++column;
        }
    }
    return std::to_string(line) + ":" + std::to_string(column);
}

} // namespace

std::optional<Facility> parseFacility(const std::string& text, const std::string& fileName,
                                      std::string& error) {
    json root;
    try {
        root = json::parse(text);
    } catch (const json::parse_error& e) {
        std::string what = e.what();
        auto colon = what.rfind(": ");
        error = fileName + ":" + lineAndColumn(text, e.byte) +
                ": not valid JSON: " + (colon == std::string::npos ? what : what.substr(colon + 2));
        return std::nullopt;
    }
    try {
        return readFacility(root);
    } catch (const FieldError& e) {
        error = fileName + ": " + e.field + ": " + e.what;
    } catch (const json::exception& e) {
        error = fileName + ": " + e.what();
    }
    return std::nullopt;
}

std::optional<Facility> loadFacility(const std::filesystem::path& file, std::string& error) {
    std::ifstream in(file, std::ios::binary);
    if (!in) {
        error = file.string() + ": cannot open the facility file";
        return std::nullopt;
    }
    std::ostringstream text;
    text << in.rdbuf();
    return parseFacility(text.str(), file.string(), error);
}

std::string facilityToJson(const Facility& facility) {
    using ordered = nlohmann::ordered_json;
    ordered devices = ordered::array();
    for (const Device& d : facility.devices()) {
        ordered device = {{"name", d.name}, {"number", d.number}};
        if (!d.databases.empty()) {
            ordered databases = ordered::object();
            for (const auto& [db, names] : d.databases) {
                ordered list = ordered::array();
                for (const auto& n : names) {
                    list.push_back(n ? ordered(*n) : ordered(nullptr));
                }
                databases[std::to_string(db)] = std::move(list);
            }
            device["databases"] = std::move(databases);
        }
        if (!d.slots.empty()) {
            ordered slots = ordered::object();
            for (const auto& [slot, text] : d.slots) {
                slots[std::to_string(slot)] = text;
            }
            device["slots"] = std::move(slots);
        }
        if (!d.ranges.empty()) {
            ordered ranges = ordered::array();
            for (const SlotRange& r : d.ranges) {
                ordered range = {{"name", r.name}, {"first", r.first}, {"last", r.last}};
                if (!r.panel.empty()) {
                    range["panel"] = r.panel;
                }
                ranges.push_back(std::move(range));
            }
            device["ranges"] = std::move(ranges);
        }
        devices.push_back(std::move(device));
    }
    ordered root = ordered::object();
    if (!facility.description.empty()) {
        root["description"] = facility.description;
    }
    root["devices"] = std::move(devices);
    return root.dump(2) + "\n";
}

} // namespace panelhost
