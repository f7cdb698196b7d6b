// The access token kept between runs, so that the pages open on one run at an address take up
// the next run there: one file per address, that only the user can read. A file that anyone
// else could have written or can read is refused with the reason, never used.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace panelhost::web {

// Where the token of the web view at address:port is kept: in the user's state folder
// ($XDG_STATE_HOME, else ~/.local/state, under panelhost/; on Windows the user's local
// application data folder, in the profile). Empty where there is none (no home folder).
std::filesystem::path tokenFileFor(const std::string& address, int port);

struct KeptToken {
    std::string token;
    bool made = false; // not read from the file: made now and written there
};

// The token the file holds, or, when there is none yet or fresh asks for one, a new random token
// written there (only the user may read it). Nothing, with why set, when the file is refused
// (not a regular file, not the user's, readable or writable by others, not a token) or cannot
// be written.
std::optional<KeptToken> keptToken(const std::filesystem::path& file, bool fresh, std::string& why);

} // namespace panelhost::web
