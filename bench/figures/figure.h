// One figure of ./panel bench's measured part: a name to pick it by, a title, and the code that
// measures it and prints its lines. The runner (figures_main.cpp) keeps the table of them.
#pragma once

#include <ostream>
#include <string>

namespace figures {

// The programs and files the figures run and read, as the build placed them.
struct Context {
    std::string valgrind;
    std::string startupProbe;   // the program that starts a library against a captured host
    std::string panelLibrary;   // Vantrel.so
    std::string floorLibrary;   // the copy-only floor built from the panel's start-up texts
    std::string startupCapture; // the capture of a real start-up the floor was built from
    std::string panelhost;      // the emulator
    std::string layoutDir;      // the panel's layout files
    std::string panelDriver;    // the program that drives a library alone with many events
    std::string readerDriver;   // the program that reads one growing input of a reader
};

struct Figure {
    const char* name;
    const char* title;
    // Measures and prints the figure's lines; false with error set when it cannot.
    bool (*print)(const Context& context, std::ostream& out, std::string& error);
};

bool printStartupFigure(const Context& context, std::ostream& out, std::string& error);
bool printEmulatorFigure(const Context& context, std::ostream& out, std::string& error);
bool printScalingFigure(const Context& context, std::ostream& out, std::string& error);
bool printReadersFigure(const Context& context, std::ostream& out, std::string& error);

} // namespace figures
