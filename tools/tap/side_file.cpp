#include "side_file.h"

#include <cstdint>

#include "shown_bytes.h"

namespace script_tap {
namespace {

// '\r' counts as blank so that a CRLF file leaves no stray character at the end of a name.
bool isBlank(char c) {
    return c == ' ' || c == '\t' || c == '\r';
}

std::string_view trimmed(std::string_view s) {
    std::size_t first = 0;
    while (first < s.size() && isBlank(s[first])) {
        ++first;
    }
    std::size_t last = s.size();
    // Stops at first, not at 0, so a text of blanks only gives an empty view and the length below
    // cannot wrap.
    while (last > first && isBlank(s[last - 1])) {
        --last;
    }
    return s.substr(first, last - first);
}

bool startsWith(std::string_view s, std::string_view prefix) {
    // substr cuts its count to what is there, so an s shorter than prefix compares unequal instead
    // of being read past its end.
    return s.substr(0, prefix.size()) == prefix;
}

// Only a is folded to lower case, so b must be passed in lower case. The folding is ASCII only and
// does not depend on the locale.
bool sameWord(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) {
        return false;
    }
    for (std::size_t i = 0; i < a.size(); ++i) {
        const char x = a[i] >= 'A' && a[i] <= 'Z' ? static_cast<char>(a[i] - 'A' + 'a') : a[i];
        if (x != b[i]) {
            return false;
        }
    }
    return true;
}

void appendUtf8(std::string& out, std::uint32_t code) {
    // Each form holds six bits per following byte. 0x20AC takes the three-byte form: 0xE0 | 0x2,
    // 0x80 | 0x02, 0x80 | 0x2C, which is E2 82 AC.
    if (code < 0x80) {
        out += static_cast<char>(code);
    } else if (code < 0x800) {
        out += static_cast<char>(0xC0 | (code >> 6));
        out += static_cast<char>(0x80 | (code & 0x3F));
    } else if (code < 0x10000) {
        out += static_cast<char>(0xE0 | (code >> 12));
        out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (code & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (code >> 18));
        out += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (code & 0x3F));
    }
}

// UTF-16 in the given byte order to UTF-8; a lone surrogate becomes U+FFFD.
std::string fromUtf16(std::string_view bytes, bool bigEndian) {
    std::string out;
    out.reserve(bytes.size() / 2);
    auto unit = [&](std::size_t i) -> std::uint32_t {
        const auto a = static_cast<unsigned char>(bytes[i]);
        const auto b = static_cast<unsigned char>(bytes[i + 1]);
        return bigEndian ? (a << 8u) | b : (b << 8u) | a;
    };
    // An odd last byte is left out here; textOf has already reported it.
    for (std::size_t i = 0; i + 1 < bytes.size(); i += 2) {
        std::uint32_t code = unit(i);
        if (code >= 0xD800 && code < 0xDC00 && i + 3 < bytes.size()) {
            const std::uint32_t low = unit(i + 2);
            // If the next unit is no low surrogate, i stays put and that unit is read on its own
            // in the next round.
            if (low >= 0xDC00 && low < 0xE000) {
                // Each half carries ten bits: D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 =
                // 0x1F600.
                code = 0x10000 + ((code - 0xD800) << 10) + (low - 0xDC00);
                i += 2;
            }
        }
        appendUtf8(out, code >= 0xD800 && code < 0xE000 ? 0xFFFD : code);
    }
    return out;
}

// The length of the UTF-8 sequence that lead begins; 0 for a byte no sequence begins with.
std::size_t sequenceLength(unsigned char lead) {
    if (lead < 0x80) {
        return 1;
    }
    if ((lead >> 5) == 0x6) {
        return 2;
    }
    if ((lead >> 4) == 0xE) {
        return 3;
    }
    return (lead >> 3) == 0x1E ? 4 : 0;
}

// Goes by the shape of the sequences, not by the characters they give. A Latin-1 0xE9 before a
// blank fails, as it announces two continuation bytes.
bool isUtf8(std::string_view s) {
    std::size_t i = 0;
    while (i < s.size()) {
        const std::size_t n = sequenceLength(static_cast<unsigned char>(s[i]));
        // The length is checked before the loop below reads ahead, so a sequence cut off by the
        // end of the text is refused.
        if (n == 0 || i + n > s.size()) {
            return false;
        }
        for (std::size_t k = 1; k < n; ++k) {
            if ((static_cast<unsigned char>(s[i + k]) & 0xC0) != 0x80) {
                return false;
            }
        }
        i += n;
    }
    return true;
}

// The file's text in UTF-8, told by its byte-order mark or, for UTF-16 without one, by where its
// first NUL stands (a side file starts with an ASCII letter, a blank or '#').
std::string textOf(std::string_view bytes, LegacyText legacy, const std::string& fileName,
                   std::vector<std::string>& problems) {
    const bool le = startsWith(bytes, "\xFF\xFE");
    const bool be = startsWith(bytes, "\xFE\xFF");
    // A '#' followed by NUL means little-endian, NUL followed by '#' big-endian.
    const bool bareLe = !le && !be && bytes.size() >= 2 && bytes[0] != 0 && bytes[1] == 0;
    const bool bareBe = !le && !be && bytes.size() >= 2 && bytes[0] == 0 && bytes[1] != 0;
    if (le || be || bareLe || bareBe) {
        if (bytes.size() % 2 != 0) {
            problems.push_back(fileName + ": UTF-16 text of an odd number of bytes; the last byte "
                                          "is ignored");
        }
        return fromUtf16(le || be ? bytes.substr(2) : bytes, be || bareBe);
    }
    // The mark is dropped, or it would stick to the first key and make it unknown.
    if (startsWith(bytes, "\xEF\xBB\xBF")) {
        return std::string(bytes.substr(3));
    }
    // The legacy conversion is the last resort: without a converter the bytes pass through
    // unchanged.
    if (legacy != nullptr && !isUtf8(bytes)) {
        return legacy(bytes);
    }
    return std::string(bytes);
}

struct Value {
    std::string name;
    std::string problem; // empty when the value was read
};

// The value after '=': a quoted name up to its closing quote, which only blanks or a comment may
// follow, or the rest of the line as it stands.
Value valueOf(std::string_view text) {
    // Nothing is cut from an unquoted value, not even at '#': library = my #2.dll names "my
    // #2.dll".
    if (text.empty() || (text[0] != '"' && text[0] != '\'')) {
        return {std::string(text), {}};
    }
    // Only the same quote character closes the name, so a name in double quotes may hold an
    // apostrophe. There is no escape for the quote itself.
    const auto close = text.find(text[0], 1);
    if (close == std::string_view::npos) {
        return {{}, "the quote is not closed"};
    }
    const std::string_view after = trimmed(text.substr(close + 1));
    if (!after.empty() && after[0] != '#') {
        return {{}, "text after the closing quote (a comment there begins with '#')"};
    }
    return {std::string(text.substr(1, close - 1)), {}};
}

bool isSeparator(char c) {
    return c == '/' || c == '\\';
}

// Where the last path component starts.
std::size_t nameStart(const std::string& file) {
    for (std::size_t i = file.size(); i > 0; --i) {
        if (isSeparator(file[i - 1])) {
            return i;
        }
    }
    return 0;
}

// Where the extension of the last component starts (at its dot), or the end.
std::size_t extensionStart(const std::string& file) {
    const std::size_t name = nameStart(file);
    const std::size_t dot = file.rfind('.');
    // A dot before the name belongs to a folder, as in "a.b/lib", and a dot that starts the name,
    // as in ".tap", is part of it. Neither has an extension.
    return dot == std::string::npos || dot <= name ? file.size() : dot;
}

bool isAbsolute(const std::string& file) {
    // A drive letter with a colon is enough, so "C:lib.dll" counts as absolute even without a
    // separator.
    return (!file.empty() && isSeparator(file[0])) ||
           (file.size() >= 2 && file[1] == ':' &&
            ((file[0] >= 'A' && file[0] <= 'Z') || (file[0] >= 'a' && file[0] <= 'z')));
}

} // namespace

SideFile parseSideFile(std::string_view bytes, const std::string& fileName, LegacyText legacy) {
    SideFile side;
    const std::string text = textOf(bytes, legacy, fileName, side.problems);
    int captureLine = 0;
    int firstLibraryLine = 0;
    int number = 0;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string::npos) {
            end = text.size();
        }
        const std::string_view row = trimmed(std::string_view(text).substr(start, end - start));
        start = end + 1;
        ++number;
        if (row.empty() || row[0] == '#') {
            continue;
        }
        const std::string where = fileName + ":" + std::to_string(number) + ": ";
        const auto eq = row.find('=');
        if (row.find('\0') != std::string_view::npos) {
            side.problems.push_back(where + "a NUL byte, which no text holds; the line is skipped");
            continue;
        }
        if (eq == std::string_view::npos) {
            side.problems.push_back(where + "expected \"library = FILE\" or \"capture = FILE\"; "
                                            "the line is skipped");
            continue;
        }
        const std::string_view key = trimmed(row.substr(0, eq));
        const bool isLibrary = sameWord(key, "library");
        if (!isLibrary && !sameWord(key, "capture")) {
            // A setting is a short word: a long line quoted whole would bury the message.
            constexpr std::size_t shown = 60;
            side.problems.push_back(where + "unknown setting \"" + printable(key.substr(0, shown)) +
                                    (key.size() > shown ? "...\"" : "\"") +
                                    " (library and capture are known); the line is skipped");
            continue;
        }
        const char* keyName = isLibrary ? "library" : "capture";
        const Value value = valueOf(trimmed(row.substr(eq + 1)));
        if (!value.problem.empty()) {
            side.problems.push_back(where + value.problem + "; the line is skipped");
            continue;
        }
        if (value.name.empty()) {
            side.problems.push_back(where + "\"" + keyName +
                                    "\" names no file; the line is skipped");
            continue;
        }
        if (isLibrary) {
            if (firstLibraryLine != 0) {
                side.problems.push_back(where + "a second \"library\"; it is tried when the one " +
                                        "on line " + std::to_string(firstLibraryLine) +
                                        " does not load");
            } else {
                firstLibraryLine = number;
            }
            side.libraries.push_back(value.name);
        } else if (captureLine != 0) {
            side.problems.push_back(where + "a second \"capture\"; the one on line " +
                                    std::to_string(captureLine) + " stands");
        } else {
            captureLine = number;
            side.capture = value.name;
        }
    }
    return side;
}

std::string sideFileOf(const std::string& libraryFile) {
    // "panel.dll" gives "panel.tap"; a name without an extension just gets ".tap" added.
    return libraryFile.substr(0, extensionStart(libraryFile)) + ".tap";
}

std::string defaultLibraryOf(const std::string& tapFile) {
    const std::size_t dot = extensionStart(tapFile);
    // The mark goes before the extension, which stays last: "panel.dll" gives "panel.real.dll".
    return tapFile.substr(0, dot) + ".real" + tapFile.substr(dot);
}

std::string besideSideFile(const std::string& sideFile, const std::string& file) {
    if (isAbsolute(file)) {
        return file;
    }
    // The part taken from sideFile ends with its separator: "/opt/p/x.tap" and "real.so" give
    // "/opt/p/real.so". A side file named without a folder leaves file as it is.
    return sideFile.substr(0, nameStart(sideFile)) + file;
}

std::string captureFileOf(const std::string& capture, int n) {
    // The first capture keeps the plain name; for n = 2 "run.cap" becomes "run-2.cap".
    if (n <= 1) {
        return capture;
    }
    const std::size_t dot = extensionStart(capture);
    return capture.substr(0, dot) + "-" + std::to_string(n) + capture.substr(dot);
}

std::string printable(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (const char c : text) {
        const auto b = static_cast<unsigned char>(c);
        if (b < 0x20 || b == 0x7F) {
            capture::escapeByte(out, b, capture::HexDigits::Upper);
        } else {
            out += c;
        }
    }
    return out;
}

} // namespace script_tap
