// Makes one input of a reader of the tools' files, of the size given, and reads it as the tools
// do: the reader's own time and memory for an input that grows one way.
//   reader_driver READER deep|long|many N
// READER: facility, layout, capture, scenario or side-file. Prints how many entries were read,
// and the refusal if there is one.
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>

#include "reader_inputs.h"

int main(int argc, char** argv) {
    using panelhost::InputShape;
    const std::string shape = argc == 4 ? argv[2] : "";
    const InputShape shapes[] = {InputShape::Deep, InputShape::Long, InputShape::Many};
    const char* names[] = {"deep", "long", "many"};
    std::optional<std::string> text;
    for (int i = 0; i < 3; ++i) {
        if (shape == names[i]) {
            text = panelhost::readerInput(argv[1], shapes[i], std::strtoull(argv[3], nullptr, 10));
        }
    }
    if (!text) {
        std::fprintf(stderr, "usage: reader_driver facility|layout|capture|scenario|side-file "
                             "deep|long|many N (deep for facility and capture only)\n");
        return 2;
    }
    const panelhost::ReaderOutcome read = panelhost::readInput(argv[1], *text);
    std::printf("%zu entries%s%.200s\n", read.entries, read.refusal.empty() ? "" : ", ",
                read.refusal.c_str());
    return 0;
}
