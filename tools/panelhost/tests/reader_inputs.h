// Inputs of the readers of the tools' files that grow one way, made in memory, and the readers
// run on them as the tools run them: for the table test of the readers and for the figure that
// measures their time and memory (bench_figures readers).
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace panelhost {

// The readers: "facility", "layout", "capture", "scenario", "side-file".
extern const char* const inputReaders[5];

enum class InputShape {
    Deep, // n levels of nesting (the facility's arrays, the capture's indentation)
    Long, // a key of n bytes where the format has keys (the facility's, a control id, a side
          // file's setting), else a text (a parent command, a scenario's say)
    Many, // n entries (slots, controls with labels, calls, steps, side file lines)
};

// The input, or nothing for a shape the reader's format does not have (nothing nests in a
// layout, a scenario or a side file).
std::optional<std::string> readerInput(std::string_view reader, InputShape shape, std::size_t n);

struct ReaderOutcome {
    std::size_t entries = 0; // devices and slots, labelled controls, calls, steps, libraries
    std::string refusal;     // why the text was refused; for a side file its first problem
};

// Reads the text with the reader, named in messages as input.json, input.zarn_ui, ...
ReaderOutcome readInput(std::string_view reader, const std::string& text);

} // namespace panelhost
