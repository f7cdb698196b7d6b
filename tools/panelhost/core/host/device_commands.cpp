// The device family: SD finds a device by its name, RN looks a name up in one of its name
// databases. The numbers the SD replies gave are the ones the script may name later (the devices
// rule, judged for the commands whose row says so).
#include "emulated_host.h"
#include "quote.h"

namespace panelhost {

EmulatedHost::Answer EmulatedHost::deviceCommand(const HostCommand& c, std::string_view text) {
    if (c.word() == Word::SD) {
        const std::string name(c.text(Field::Name));
        const Device* d = facility_.findByName(name);
        if (!d) {
            report(Rule::Addressing, "no device named " + quote(name), text);
            return {};
        }
        return {std::to_string(d->number) + " 0"};
    }
    const Device* d = facility_.findByNumber(c.device());
    const std::string* name = d ? d->name_of(static_cast<int>(c.number(Field::Database)),
                                             static_cast<int>(c.number(Field::Index)))
                                : nullptr;
    if (!name) {
        return {};
    }
    return {*name};
}

void EmulatedHost::noteDeviceReply(const std::optional<std::string>& reply) {
    // The number the script is to use: the reply's first field, or 0 without a reply.
    if (reply) {
        namedDevices_.insert(
            static_cast<int>(parsePlainDecimal(reply->substr(0, reply->find(' '))).value_or(0)));
    } else {
        lookupFailed_ = true;
    }
}

void EmulatedHost::judgeDevice(const HostCommand& c, std::string_view text) {
    const int device = c.device();
    if (namedDevices_.count(device) > 0 || (device == 0 && lookupFailed_)) {
        return;
    }
    std::string named;
    for (int n : namedDevices_) {
        named += (named.empty() ? "" : ", ") + std::to_string(n);
    }
    report(
        Rule::Devices,
        std::string(c.wordText()) + " names device " + std::to_string(device) +
            ", which no SD reply gave (" +
            (named.empty() ? std::string("no SD was answered") : "the SD replies gave " + named) +
            ")",
        text);
}

} // namespace panelhost
