// Builds the text of one host command in one pass, in a buffer of its own: the command word,
// then each field after one blank. This is the only place that writes command texts, so the
// quoting rule lives here alone.
//
//   command_text command("TP", joined_field(property, '=', value), text_field(panel),
//                        text_field(control));
//   host->callback(command.c_str(), ...);
//
// The fields are measured first (every text read once), then written at one go; a command up
// to inlineCapacity bytes needs no heap allocation. Everything is defined here so that each
// command operation compiles into one piece of straight code.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "zarn_string.h"

namespace command_detail {

constexpr char apostrophe = '\'';
constexpr char graveAccent = '`';

constexpr std::uint64_t everyByte(unsigned char c) {
    return 0x0101010101010101ull * c;
}

// Whether a or b holds an apostrophe among its bytes.
inline bool hasApostrophe(std::uint64_t a, std::uint64_t b) {
    const std::uint64_t x = a ^ everyByte(apostrophe);
    const std::uint64_t y = b ^ everyByte(apostrophe);
    return (((x - everyByte(1)) & ~x) | ((y - everyByte(1)) & ~y)) & everyByte(0x80);
}

inline char quotedChar(char c) {
    return c == apostrophe ? graveAccent : c;
}

// The general case of copyQuoted below: any length, any apostrophes.
char* copyQuotedBytes(char* out, const char* bytes, std::size_t n);

// Copies the n bytes (one to two Words) as two Words that may overlap, unless an apostrophe is
// among them (when Plain is true); returns whether it did.
template <class Word, bool Plain = true>
bool copyWords(char* out, const char* bytes, std::size_t n) {
    Word first;
    Word last;
    std::memcpy(&first, bytes, sizeof(Word));
    std::memcpy(&last, bytes + n - sizeof(Word), sizeof(Word));
    if (Plain && hasApostrophe(first, last)) {
        return false;
    }
    std::memcpy(out, &first, sizeof(Word));
    std::memcpy(out + n - sizeof(Word), &last, sizeof(Word));
    return true;
}

// Copies n bytes, each apostrophe as a grave accent (an apostrophe would end the field early);
// returns the end of the copy. Fields are mostly short and plain, so those go as two words.
inline char* copyQuoted(char* out, const char* bytes, std::size_t n) {
    if (n < 4) {
        // The first, the middle and the last byte cover one to three.
        if (n > 0) {
            out[0] = quotedChar(bytes[0]);
            out[n / 2] = quotedChar(bytes[n / 2]);
            out[n - 1] = quotedChar(bytes[n - 1]);
        }
        return out + n;
    }
    const bool copied = n < 8     ? copyWords<std::uint32_t>(out, bytes, n)
                        : n <= 16 ? copyWords<std::uint64_t>(out, bytes, n)
                                  : false;
    return copied ? out + n : copyQuotedBytes(out, bytes, n);
}

// Copies n bytes that need no quoting (parts written before); returns the end of the copy.
// Mostly a few bytes to a dozen or so, which go as one or two pairs of words that may overlap.
inline char* copyWritten(char* out, const char* bytes, std::size_t n) {
    constexpr bool anyBytes = false;
    if (n >= 8 && n <= 16) {
        copyWords<std::uint64_t, anyBytes>(out, bytes, n);
    } else if (n >= 4 && n < 8) {
        copyWords<std::uint32_t, anyBytes>(out, bytes, n);
    } else if (n < 4) {
        if (n > 0) {
            out[0] = bytes[0];
            out[n / 2] = bytes[n / 2];
            out[n - 1] = bytes[n - 1];
        }
    } else {
        std::memcpy(out, bytes, n);
    }
    return out + n;
}

// "00" to "99", two digits in one copy.
constexpr char digitPairs[] =
    "00010203040506070809101112131415161718192021222324252627282930313233343536373839"
    "40414243444546474849505152535455565758596061626364656667686970717273747576777879"
    "8081828384858687888990919293949596979899";

// The magnitude of n, INT_MIN included.
inline unsigned magnitude(int n) {
    return n < 0 ? 0u - static_cast<unsigned>(n) : static_cast<unsigned>(n);
}

// The number of decimal digits of m; most numbers sent have one to three.
inline int digitCount(unsigned m) {
    if (m < 1000) {
        return m < 10 ? 1 : m < 100 ? 2 : 3;
    }
    int digits = 4;
    for (unsigned rest = m / 10000; rest != 0; rest /= 10) {
        ++digits;
    }
    return digits;
}

// Writes m in digits decimal digits, at least as many as it has (leading zeros for more);
// returns their end. Up to three go without a loop.
inline char* writeDigits(char* out, unsigned m, int digits) {
    char* const end = out + digits;
    switch (digits) {
    case 1:
        out[0] = static_cast<char>('0' + m);
        return end;
    case 2:
        std::memcpy(out, digitPairs + 2 * m, 2);
        return end;
    case 3:
        out[0] = static_cast<char>('0' + m / 100);
        std::memcpy(out + 1, digitPairs + 2 * (m % 100), 2);
        return end;
    default:
        break;
    }
    char* p = end;
    for (; p - out >= 2; m /= 100) {
        p -= 2;
        std::memcpy(p, digitPairs + 2 * (m % 100), 2);
    }
    if (p != out) {
        *--p = static_cast<char>('0' + m % 10);
    }
    return end;
}

// n in plain decimal; returns the end.
inline char* writeDecimal(char* out, int n) {
    if (n < 0) {
        *out++ = '-';
    }
    const unsigned m = magnitude(n);
    return writeDigits(out, m, digitCount(m));
}

// n in decimal, with zeros between the sign and the digits to at least width characters, as
// the string library pads a number ("007", "-07"); returns the end. The zeros are the leading
// digits of m, so up to three characters go without a loop too.
inline char* writePadded(char* out, int n, int width) {
    if (n < 0) {
        *out++ = '-';
        --width;
    }
    const unsigned m = magnitude(n);
    const int digits = digitCount(m);
    return writeDigits(out, m, width > digits ? width : digits);
}

} // namespace command_detail

// A text as a quoted field holds it, without the blank and the apostrophes around it.
struct quoted_text {
    explicit quoted_text(const zarn_string& text)
        : bytes(text.c_str()), n(static_cast<std::size_t>(text.length())) {}
    explicit quoted_text(const char* text) : bytes(text), n(std::strlen(text)) {}

    std::size_t size() const { return n; }
    char* write(char* out) const { return command_detail::copyQuoted(out, bytes, n); }

    const char* bytes;
    std::size_t n;
};

// The blank and the apostrophe that open a text field, then its first text; returns the end.
inline char* openField(char* out, const quoted_text& text) {
    *out++ = ' ';
    *out++ = command_detail::apostrophe;
    return text.write(out);
}

// A text field: the text between apostrophes.
struct text_field {
    template <class Text> explicit text_field(const Text& text) : text(text) {}

    std::size_t size() const { return text.n + 3; }
    char* write(char* out) const {
        out = openField(out, text);
        *out++ = command_detail::apostrophe;
        return out;
    }

    quoted_text text;
};

// One text field holding two texts and a character between them: property=value,
// directory/file.
struct joined_field {
    joined_field(const zarn_string& first, char join, const zarn_string& second)
        : a(first), b(second), between(join) {}

    std::size_t size() const { return a.n + b.n + 4; }
    char* write(char* out) const {
        out = openField(out, a);
        *out++ = between;
        out = b.write(out);
        *out++ = command_detail::apostrophe;
        return out;
    }

    quoted_text a;
    quoted_text b;
    char between;
};

// A number field in plain decimal.
struct number_field {
    explicit number_field(int value) : n(value) {}

    std::size_t size() const { return 12; } // a blank, the sign and ten digits at most
    char* write(char* out) const {
        *out++ = ' ';
        return command_detail::writeDecimal(out, n);
    }

    int n;
};

// The opening of a property=value field up to its value: the blank, the apostrophe, the
// property and '='; a field written in parts starts with it.
struct property_opening {
    explicit property_opening(const zarn_string& property) : property(property) {}

    std::size_t size() const { return property.n + 3; }
    char* write(char* out) const {
        out = openField(out, property);
        *out++ = '=';
        return out;
    }

    quoted_text property;
};

// A number with leading zeros to a width, part of a text field written around parts written
// before (written_field).
struct padded_number {
    // The width, or a sign and ten digits.
    std::uint64_t size() const { return width > 11 ? static_cast<std::uint64_t>(width) : 11; }
    char* write(char* out) const { return command_detail::writePadded(out, n, width); }

    int n;
    int width;
};

// Fields written before (by writeFields), copied as they are.
struct written_field {
    std::size_t size() const { return n; }
    char* write(char* out) const { return command_detail::copyWritten(out, bytes, n); }

    const char* bytes;
    std::size_t n;
};

// A yes/no field: 1 or 0.
struct flag_field {
    explicit flag_field(bool value) : on(value) {}

    std::size_t size() const { return 2; }
    char* write(char* out) const {
        *out++ = ' ';
        *out++ = on ? '1' : '0';
        return out;
    }

    bool on;
};

// The most bytes the fields take, added up in 64 bits: each field holds less than 2^32 bytes, so
// the sum cannot wrap.
template <class... Fields> std::uint64_t fieldsSize(const Fields&... fields) {
    return (std::uint64_t{0} + ... + fields.size());
}

// Writes the fields one after the other at out, which has room for fieldsSize; returns the end.
template <class... Fields> char* writeFields(char* out, const Fields&... fields) {
    ((out = fields.write(out)), ...);
    return out;
}

class command_text {
public:
    static constexpr std::size_t inlineCapacity = 512;

    // word: the two-letter command word; then the fields in order.
    template <class... Fields>
    explicit command_text(const char (&word)[3], const Fields&... fields) {
        // The word, the fields and the NUL; a sum past what a size_t holds finds no memory.
        const std::uint64_t total = 3 + fieldsSize(fields...);
        const std::size_t most = total > SIZE_MAX ? SIZE_MAX : static_cast<std::size_t>(total);
        char* out = most <= inlineCapacity ? inline_ : allocate(most);
        if (out == nullptr) {
            return;
        }
        *out++ = word[0];
        *out++ = word[1];
        *writeFields(out, fields...) = '\0';
    }
    ~command_text() {
        if (text_ != inline_) {
            delete[] text_;
        }
    }
    command_text(const command_text&) = delete;
    command_text& operator=(const command_text&) = delete;

    // The NUL-terminated text; null when a long command found no memory, so that no command is
    // ever sent cut short.
    const char* c_str() const { return text_; }

private:
    // A heap buffer of n bytes, kept in text_; null without memory.
    char* allocate(std::size_t n);

    char* text_ = inline_;
    char inline_[inlineCapacity];
};
