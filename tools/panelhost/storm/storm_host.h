// The host a storm runs against, varied from the storm's own generator: a facility of its own
// (odd names, names missing, devices missing, odd device numbers), the form in which the panel
// directory is given, and replies other than the facility's where the contract lets the script
// make nothing of them. The same generator state gives the same host on every build.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "emulated_host.h"
#include "facility.h"
#include "rng.h"

namespace panelhost::storm {

// Varies a facility: each device may go missing or get another number; oddShare percent of the
// names of its databases become odd, empty, or have no entry, and of its slots start with odd
// texts. The panel looks devices up by name, so names of devices stay.
Facility drawFacility(Rng& rng, const Facility& base, int oddShare);

// How the host writes the panel directory it gives the script.
enum class DirectoryForm {
    Plain,    // absolute, no separator at its end
    Trailing, // with a separator at its end
    Doubled,  // with one separator doubled
    Empty,    // none: the layout files are named bare, in the host's own directory
};

// The directory text in that form, from the plain one.
std::string directoryInForm(DirectoryForm form, const std::string& plain);
// "with a separator at its end", ...
std::string describe(DirectoryForm form);

// Other replies than the facility's, each chosen by the command's text alone, so that the same
// command gets the same reply whatever came before it: a text for a command whose reply the
// script ignores, null for a panel command (read for null only), an SD reply with an offset or
// without one. The panel directory in a text does not count, so that a seed gives the same
// replies wherever the layouts lie.
class StormAnswers final : public AnswerSource {
public:
    StormAnswers(std::uint64_t seed, int percent) : seed_(seed), percent_(percent) {}
    int percent() const { return percent_; }
    // The panel directory as the host gives it to the script; empty for none.
    void setPanelDirectory(std::string text) { directory_ = std::move(text); }

    std::optional<std::string> answer(const std::string& text, ReplyRule rule,
                                      std::optional<std::string> own) override;

private:
    std::uint64_t seed_;
    int percent_;
    std::string directory_;
};

// The host of one stretch of a storm: everything that varies but the events.
struct StormHost {
    Facility facility;
    DirectoryForm directory = DirectoryForm::Plain;
    int replyPercent = 0; // share of commands answered otherwise (StormAnswers)
    std::uint64_t answerSeed = 0;
};

// The hosts of a storm's stretches, one after the other. The first four between them have
// every directory form, every share of odd names and every share of other replies, in an order
// drawn from the generator; the later ones draw each freely. vary false: the base facility as
// it is (a facility the user gave), the rest drawn all the same.
class StormHosts {
public:
    StormHosts(Rng& rng, Facility base, bool vary);
    StormHost next();

private:
    Rng& rng_;
    Facility base_;
    bool vary_;
    int made_ = 0;
    int order_[3][4];
};

} // namespace panelhost::storm
