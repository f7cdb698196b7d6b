// The release a build is, and the release a panel library file says it is.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace panelhost {

// "panelhost VERSION": the release this program was built as, as git described its commit.
std::string versionLine();

// The author field of the build marker in a library's bytes ("tally panel team release
// VERSION" in this project's builds); empty when the bytes hold no marker.
std::string buildMarkerAuthor(std::string_view bytes);

// One line on the library file's release, read from its build marker, beside this program's.
std::string libraryVersionLine(const std::filesystem::path& library);

} // namespace panelhost
