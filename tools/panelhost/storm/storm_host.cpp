/*
 * Varies the host a storm's script meets and some of the replies it gets. StormHosts keeps a base
 * facility and a reference to the caller's generator, which must outlive it, and next() draws one
 * host at a time from them. StormAnswers draws nothing: it hashes its seed with the command's text
 * and replaces a reply or passes the facility's own through. The draws share one generator, so
 * adding, removing or moving one changes what is drawn after it.
 */
#include "storm_host.h"

#include <climits>
#include <set>
#include <utility>

#include "texts.h"

namespace panelhost::storm {
namespace {

std::uint64_t mix(std::uint64_t seed, const std::string& text) {
    return namedSeed(seed, text);
}

// Four of the six draws give an odd number; the other two keep plain, so a device picked for a new
// number still keeps its own about one time in three.
int drawNumber(Rng& rng, int plain) {
    switch (rng.below(6)) {
    case 0:
        return 1;
    case 1:
        return INT_MAX;
    case 2:
        return rng.between(1, 99);
    case 3:
        return rng.between(1000, INT_MAX);
    default:
        return plain;
    }
}

} // namespace

Facility drawFacility(Rng& rng, const Facility& base, int oddShare) {
    Facility facility;
    facility.description = "A facility a storm drew: odd names and numbers, some of them missing.";
    std::set<int> numbers;
    for (const Device& plain : base.devices()) {
        if (rng.chance(8)) {
            continue; // the host does not find it
        }
        Device device = plain;
        if (rng.chance(25)) {
            device.number = drawNumber(rng, plain.number);
        }
        // Numbers stay unique within the facility. A device whose drawn number is taken goes back
        // to its plain one; if an earlier device drew that, this one is left out.
        if (!numbers.insert(device.number).second) {
            device.number = plain.number;
            if (!numbers.insert(device.number).second) {
                continue;
            }
        }
        for (auto& [database, names] : device.databases) {
            for (auto& name : names) {
                if (!rng.chance(oddShare)) {
                    continue;
                }
                if (rng.chance(30)) {
                    name.reset(); // an entry without a name
                } else {
                    // An entry that had no name can gain one here, made from "X".
                    name = oddName(rng, name.value_or("X"));
                }
            }
            if (rng.chance(10)) {
                names.resize(static_cast<std::size_t>(rng.below(static_cast<int>(names.size()))));
            }
        }
        for (auto& [slot, text] : device.slots) {
            if (rng.chance(oddShare)) {
                text = oddName(rng, text);
            }
        }
        facility.addDevice(std::move(device));
    }
    return facility;
}

std::string directoryInForm(DirectoryForm form, const std::string& plain) {
    switch (form) {
    case DirectoryForm::Plain:
        return plain;
    case DirectoryForm::Trailing:
        return plain + "/";
    case DirectoryForm::Doubled: {
        // The last separator is the one doubled: "/a/b" becomes "/a//b".
        const std::size_t last = plain.rfind('/');
        return last == std::string::npos ? plain + "//"
                                         : plain.substr(0, last) + "/" + plain.substr(last);
    }
    case DirectoryForm::Empty:
        return "";
    }
    return plain;
}

std::string describe(DirectoryForm form) {
    switch (form) {
    case DirectoryForm::Plain:
        return "as the emulator gives it";
    case DirectoryForm::Trailing:
        return "with a separator at its end";
    case DirectoryForm::Doubled:
        return "with a separator doubled";
    case DirectoryForm::Empty:
        return "empty";
    }
    return "";
}

std::optional<std::string> StormAnswers::answer(const std::string& text, ReplyRule rule,
                                                std::optional<std::string> own) {
    std::uint64_t h;
    const std::size_t at = directory_.empty() ? std::string::npos : text.find(directory_);
    if (at == std::string::npos) {
        h = mix(seed_, text);
    } else {
        // Only the first occurrence of the directory is cut out before hashing.
        h = mix(seed_, text.substr(0, at) + text.substr(at + directory_.size()));
    }
    // With percent_ 20, remainders 0 to 19 go on to the rules below and 20 to 99 keep the
    // facility's reply; 0 changes nothing.
    if (static_cast<int>(h % 100) >= percent_) {
        return own;
    }
    switch (rule) {
    case ReplyRule::NoReply:
        return own ? own : std::optional<std::string>("OK");
    case ReplyRule::NeverHandedBack:
        return std::nullopt;
    case ReplyRule::HandBackIfNotNull:
        if (own && text.compare(0, 3, "SD ") == 0) {
            // The reply up to its first space, or all of it when it has none: "12 5" gives "12".
            // Bit 8 of the hash then decides whether an offset follows, and the bits above it give
            // one from 0 to 999.
            const std::string number = own->substr(0, own->find(' '));
            return (h >> 8) % 2 == 0 ? number : number + " " + std::to_string((h >> 9) % 1000);
        }
        return own;
    case ReplyRule::HandBackAlways:
        return own;
    }
    return own;
}

StormHosts::StormHosts(Rng& rng, Facility base, bool vary)
    : rng_(rng), base_(std::move(base)), vary_(vary) {
    for (auto& order : order_) {
        for (int i = 0; i < 4; ++i) {
            order[i] = i;
        }
        // Shuffles each row in place, so it stays a permutation of 0 to 3 and the first four hosts
        // use each choice once.
        for (int i = 3; i > 0; --i) {
            std::swap(order[i], order[rng_.below(i + 1)]);
        }
    }
}

StormHost StormHosts::next() {
    // One facility is plain, another odd throughout; most hosts answer from the facility.
    static const int oddShares[] = {0, 2, 10, 30};
    static const DirectoryForm forms[] = {DirectoryForm::Plain, DirectoryForm::Trailing,
                                          DirectoryForm::Doubled, DirectoryForm::Empty};
    static const int percents[] = {0, 5, 20, 50};
    auto choice = [&](int which) { return made_ < 4 ? order_[which][made_] : rng_.below(4); };
    StormHost host;
    const int odd = choice(0);
    // Past the fourth host, index 0 comes up in about five of eight draws: half outright, plus a
    // quarter of the rest. The same holds for percent.
    const int form = made_ >= 4 && rng_.chance(50) ? 0 : choice(1);
    const int percent = made_ >= 4 && rng_.chance(50) ? 0 : choice(2);
    // A share of 0 spares names and slot texts, but drawFacility may still drop or renumber
    // devices and shorten name lists.
    host.facility = vary_ ? drawFacility(rng_, base_, oddShares[odd]) : base_;
    host.directory = forms[form];
    host.replyPercent = percents[percent];
    host.answerSeed = rng_.next();
    ++made_;
    return host;
}

} // namespace panelhost::storm
