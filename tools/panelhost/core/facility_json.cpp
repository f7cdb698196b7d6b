// Reading and writing facility files. Every check names the field it failed on.
#include <limits>
#include <set>

#include <nlohmann/json.hpp>

#include "facility.h"
#include "host_command.h"
#include "input_file.h"
#include "json_reader.h"
#include "quote.h"
#include "read_error.h"

namespace panelhost {
namespace {

using nlohmann::json;

// Thrown by fail and caught in parseFacility. field is a path such as "devices[0].ranges[1].last";
// it goes into the message and also serves to find the line in the text, so every check has to
// build it the same way.
struct FieldError {
    std::string field;
    std::string what;
};

// Never returns, so the code after a failed check can rely on what was checked without an else
// branch.
[[noreturn]] void fail(const std::string& field, const std::string& what) {
    throw FieldError{field, what};
}

// A text of the file. The channel carries NUL-terminated texts, so none may hold a NUL.
std::string text(const json& value, const std::string& field, const char* expected) {
    if (!value.is_string()) {
        fail(field, std::string("must be ") + expected);
    }
    std::string s = value.get<std::string>();
    if (s.find('\0') != std::string::npos) {
        fail(field, "must not contain a NUL (\\u0000): the channel ends every text at one");
    }
    return s;
}

// A whole decimal number in a key, as "101": no sign, no blanks, no leading zeros.
int keyNumber(const std::string& key, const std::string& field) {
    // The upper bound passed here is what makes the cast to int below lossless.
    const auto n = parsePlainDecimal(key, 0, std::numeric_limits<int>::max());
    if (!n) {
        fail(field, "the key " + quote(key, 40) + " is not a whole number from 0 to 2147483647");
    }
    return static_cast<int>(*n);
}

// Refuses an object that has a key outside allowed, so a misspelt optional field is told instead
// of being dropped. The caller must have checked that it is an object, since an iterator over a
// JSON list has no key. At the top level field is empty and the path is the key alone; inside a
// device, an unknown "foo" gives "devices[0].foo".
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
    // is_number_integer is false for 1.0, which JSON holds as a floating-point number. An unsigned
    // value too big for long long turns negative in the conversion, so 18446744073709551615 reads
    // as -1 and falls to the first comparison.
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
    // These checks must come before the look-ups below: operator[] on a const json has no defined
    // result for a key that is not there.
    for (const char* key : {"name", "first", "last"}) {
        if (!value.contains(key)) {
            fail(field + "." + key, "is missing");
        }
    }
    SlotRange range;
    range.name = text(value["name"], field + ".name", "a non-empty text");
    if (range.name.empty()) {
        fail(field + ".name", "must be a non-empty text");
    }
    range.first = slotNumber(value["first"], field + ".first");
    range.last = slotNumber(value["last"], field + ".last");
    // first and last may be equal: 5 to 5 passes, 5 to 4 fails. Ranges are compared neither with
    // each other nor with the device's slots.
    if (range.last < range.first) {
        fail(field + ".last", "must not be below first (" + std::to_string(range.first) + ")");
    }
    // Without the field panel stays empty, which stands for no panel; an explicit empty text reads
    // the same.
    if (value.contains("panel")) {
        range.panel = text(value["panel"], field + ".panel", "a text (a panel id)");
    }
    return range;
}

// Builds one device from its object, stopping at the first field that fails. Only name and number
// are required; a missing databases, slots or ranges leaves that member empty, which is also how
// facilityToJson treats an empty one.
Device readDevice(const json& value, const std::string& field) {
    if (!value.is_object()) {
        fail(field, "must be an object with name and number");
    }
    onlyKeys(value, field, {"name", "number", "databases", "slots", "ranges"});
    Device device;

    if (!value.contains("name")) {
        fail(field + ".name", "is missing");
    }
    device.name = text(value["name"], field + ".name", "a non-empty text");
    if (device.name.empty()) {
        fail(field + ".name", "must be a non-empty text");
    }
    if (device.name.find('\'') != std::string::npos) {
        fail(field + ".name", "must not contain an apostrophe (the look-up sends it between "
                              "apostrophes)");
    }

    if (!value.contains("number")) {
        fail(field + ".number", "is missing");
    }
    const json& number = value["number"];
    // Unlike a slot index, a device number starts at 1: 0 is the value a Device has before one is
    // set. Oversized unsigned values turn negative here too and are refused.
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
            // Creates the database even when its list is empty, so "101": [] stays a database
            // without names and is written back as such.
            auto& names = device.databases[db];
            for (std::size_t i = 0; i < it->size(); ++i) {
                const json& entry = (*it)[i];
                // A null still takes a place; skipping it would move the later names down. In
                // ["A", null, "C"] the name C is element 2 and so entry 3. The path in a message
                // counts elements from 0, so "[2]" there is entry 3.
                if (entry.is_null()) {
                    names.emplace_back();
                } else {
                    names.emplace_back(
                        text(entry, f + "[" + std::to_string(i) + "]", "a text or null"));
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
            // A whole number is accepted for convenience of notation and kept as its decimal text:
            // 12 becomes "12", and facilityToJson writes it back in quotes. The unsigned branch
            // keeps values above the range of long long, the other one keeps negative values. A
            // number such as 1.5 is no integer and is refused by text.
            if (it->is_number_integer()) {
                device.slots[slot] = it->is_number_unsigned()
                                         ? std::to_string(it->get<unsigned long long>())
                                         : std::to_string(it->get<long long>());
            } else {
                device.slots[slot] = text(*it, f, "a text or a whole number");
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

// Reads the whole document into a local Facility. A failed check leaves by exception, so a
// half-read facility is never returned. An empty list of devices is accepted.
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
        facility.description = text(root["description"], "description", "a text");
    }
    // addDevice leaves uniqueness to its caller, and these two sets provide it. insert copies the
    // name, so moving the device away afterwards does not disturb them.
    std::set<std::string> names;
    std::set<int> numbers;
    for (std::size_t i = 0; i < devices.size(); ++i) {
        const std::string field = "devices[" + std::to_string(i) + "]";
        Device device = readDevice(devices[i], field);
        // The later of two equal devices is the one reported: if elements 0 and 2 share a name,
        // the path is "devices[2].name".
        if (!names.insert(device.name).second) {
            fail(field + ".name", quote(device.name, 60) + " names an earlier device too");
        }
        if (!numbers.insert(device.number).second) {
            fail(field + ".number", std::to_string(device.number) + " is an earlier device's too");
        }
        facility.addDevice(std::move(device));
    }
    return facility;
}

} // namespace

std::optional<Facility> parseFacility(const std::string& text, const std::string& fileName,
                                      std::string& error) {
    // When this gives nothing, error is left as readJson set it.
    auto root = readJson(text, fileName, error);
    if (!root) {
        return std::nullopt;
    }
    // FieldError is not derived from std::exception, so each needs its own handler. The second
    // takes what the JSON library or the standard library throws; no field is known there, so its
    // message has neither path nor line.
    try {
        return readFacility(*root);
    } catch (const FieldError& e) {
        // The text is read again for the line of the field.
        error = readError(fileName, jsonFieldLine(text, e.field),
                          printable(e.field, 200) + ": " + printable(e.what, 300));
    } catch (const std::exception& e) {
        error = readError(fileName, "cannot be read: " + printable(e.what(), 300));
    }
    return std::nullopt;
}

// A file that cannot be read and a text that cannot be parsed both end in an empty result;
// parseFacility gets the path only for its messages.
std::optional<Facility> loadFacility(const std::filesystem::path& file, std::string& error) {
    const auto text = readInputFile(file, "the facility file", error);
    if (!text) {
        return std::nullopt;
    }
    return parseFacility(*text, file.string(), error);
}

namespace {

using ordered = nlohmann::ordered_json;

// An object of the map's entries, keyed by number, in the map's order. The keys are unique, so
// each is appended: ordered_json's own insertion looks every key up first, which made a large
// object quadratic.
template <class Map, class F> ordered numberedObject(const Map& map, F value) {
    ordered object = ordered::object();
    // ordered_json keeps an object in a vector of pairs, which is why it can be reserved and
    // appended to directly. The order is that of the numbers, 2 before 10, not that of the keys as
    // texts.
    auto& members = object.get_ref<ordered::object_t&>();
    members.reserve(map.size());
    for (const auto& [number, entry] : map) {
        members.ordered::object_t::Container::emplace_back(std::to_string(number), value(entry));
    }
    return object;
}

} // namespace

// Leaves out whatever is empty, which the reader takes the same way as absent, so the result reads
// back to an equal facility. The ordered type keeps fields as they are added, name and number
// first. dump throws on a text that is not valid UTF-8, and that exception goes on to the caller.
std::string facilityToJson(const Facility& facility) {
    ordered devices = ordered::array();
    for (const Device& d : facility.devices()) {
        // A braced list whose elements are all pairs starting with a text becomes a JSON object,
        // not a list of lists.
        ordered device = {{"name", d.name}, {"number", d.number}};
        if (!d.databases.empty()) {
            device["databases"] = numberedObject(d.databases, [](const auto& names) {
                ordered list = ordered::array();
                for (const auto& n : names) {
                    // An entry without a name is written as null to hold its place, so the entries
                    // after it keep their index.
                    list.push_back(n ? ordered(*n) : ordered(nullptr));
                }
                return list;
            });
        }
        if (!d.slots.empty()) {
            device["slots"] =
                numberedObject(d.slots, [](const std::string& text) { return ordered(text); });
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
