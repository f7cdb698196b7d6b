// Reads a capture back into its calls, one at a time as the file is read, checking the text and
// how the calls fit together: one load first, returns where a call has one and after the calls
// made during it, no call of the script outside a call of the host, every hand-back naming a
// reply of the right side that is still out. Anything else is refused with the file and line.
//
// What it keeps besides the line it reads is bounded: the replies still out (those of the host's
// call in progress, and the script's latest parent replies, as the writer keeps them), never the
// calls already read. A capture whose last line has no line end was cut while that line was
// written (a full disk, a crash); the line is left out and the reader says so.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "call_record.h"
#include "regular_file.h"
#include "shown_bytes.h"

namespace capture {

// Its messages name the capture's file as asciiShown (shown_bytes.h) writes it.
class CaptureReader {
public:
    CaptureReader();
    ~CaptureReader();
    CaptureReader(const CaptureReader&) = delete;
    CaptureReader& operator=(const CaptureReader&) = delete;

    // Reads the capture at path, which must be a regular file. False, with error() set
    // ("FILE: a directory, not a file", "FILE: no such file", ...), when it cannot be read.
    bool open(const std::string& path);
    // Reads a capture held in memory, which must outlive the reader; fileName names it in
    // messages.
    void openText(std::string_view text, const std::string& fileName);

    // The next call, in file order, with its line number. False at the end and on a fault:
    // failed() tells them apart. A capture that holds no call is a fault.
    bool next(CallRecord& record);

    bool failed() const { return !error_.empty(); }
    // "FILE:LINE: what is wrong", every byte of the capture in it escaped.
    const std::string& error() const { return error_; }
    // At the end: "FILE: the capture ends early at line N: ..." when the last line was cut (it
    // is left out), else empty.
    const std::string& cutNote() const { return cutNote_; }
    bool cut() const { return !cutNote_.empty(); }
    // The capture holds the script object's destruction, or a load that gave no object: the
    // session it records came to its end.
    bool sessionEnded() const;
    // The number of the last line read.
    int lineNumber() const { return number_; }
    // The file's name as messages show it.
    const std::string& file() const { return shown_; }

private:
    class Lines;
    class Structure;

    void start(const std::string& fileName);
    bool refuse(const std::string& why);

    std::unique_ptr<Lines> lines_;
    std::unique_ptr<Structure> structure_;
    std::string shown_;
    std::string error_;
    std::string cutNote_;
    int number_ = 0;
    bool header_ = false;
    std::uint64_t calls_ = 0;
};

// A capture read whole into memory: for small captures and tests. Replay, diff and the
// scenario writer read captures as a stream instead (capture_events.h).
struct Capture {
    std::string file;
    std::vector<CallRecord> lines; // the calls, in file order, each with its line number
    std::string cutNote;           // as CaptureReader::cutNote
};

// On failure returns nothing and sets error to "FILE:LINE: what is wrong".
std::optional<Capture> parseCapture(std::string_view text, const std::string& fileName,
                                    std::string& error);
std::optional<Capture> readCapture(const std::string& path, std::string& error);

} // namespace capture
