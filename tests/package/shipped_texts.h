// The texts of an unpacked release archive as a reader finds them: every link of one points at a
// file inside the archive (and at a heading of it, when it names one), and every line ends as
// the platform's editors end them.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace shipped_texts {

enum class LineEnds { Lf, CrLf };

// The problems of the texts under folder (files ending in .txt, .md, .tap or .scn), each as
// "PATH:LINE: what" with PATH relative to folder; empty when there are none.
std::vector<std::string> textProblems(const std::filesystem::path& folder, LineEnds ends);

} // namespace shipped_texts
