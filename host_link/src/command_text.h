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
// among them; returns whether it did.
template <class Word> bool copyPlainWords(char* out, const char* bytes, std::size_t n) {
    Word first;
    Word last;
    std::memcpy(&first, bytes, sizeof(Word));
    std::memcpy(&last, bytes + n - sizeof(Word), sizeof(Word));
    if (hasApostrophe(first, last)) {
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
    const bool copied = n < 8     ? copyPlainWords<std::uint32_t>(out, bytes, n)
                        : n <= 16 ? copyPlainWords<std::uint64_t>(out, bytes, n)
                                  : false;
    return copied ? out + n : copyQuotedBytes(out, bytes, n);
}

} // namespace command_detail

// A text field: the text between apostrophes.
struct text_field {
    explicit text_field(const zarn_string& text)
        : bytes(text.c_str()), n(static_cast<std::size_t>(text.length())) {}
    explicit text_field(const char* text) : bytes(text), n(std::strlen(text)) {}

    std::size_t size() const { return n + 3; }
    char* write(char* out) const {
        *out++ = ' ';
        *out++ = command_detail::apostrophe;
        out = command_detail::copyQuoted(out, bytes, n);
        *out++ = command_detail::apostrophe;
        return out;
    }

    const char* bytes;
    std::size_t n;
};

// One text field holding two texts and a character between them: property=value,
// directory/file.
struct joined_field {
    joined_field(const zarn_string& first, char join, const zarn_string& second)
        : a(first), b(second), between(join) {}

    std::size_t size() const { return a.n + b.n + 4; }
    char* write(char* out) const {
        *out++ = ' ';
        *out++ = command_detail::apostrophe;
        out = command_detail::copyQuoted(out, a.bytes, a.n);
        *out++ = between;
        out = command_detail::copyQuoted(out, b.bytes, b.n);
        *out++ = command_detail::apostrophe;
        return out;
    }

    text_field a;
    text_field b;
    char between;
};

// A number field in plain decimal.
struct number_field {
    explicit number_field(int value) : n(value) {}

    std::size_t size() const { return 12; } // a blank, the sign and ten digits at most
    char* write(char* out) const {
        *out++ = ' ';
        if (n < 0) {
            *out++ = '-';
        }
        unsigned magnitude = n < 0 ? 0u - static_cast<unsigned>(n) : static_cast<unsigned>(n);
        // Most numbers sent are device and database numbers and slot indices: a few digits.
        if (magnitude < 10) {
            *out++ = static_cast<char>('0' + magnitude);
            return out;
        }
        std::size_t digits = 2;
        for (unsigned rest = magnitude / 100; rest != 0; rest /= 10) {
            ++digits;
        }
        char* const end = out + digits;
        out = end;
        do {
            *--out = static_cast<char>('0' + magnitude % 10);
            magnitude /= 10;
        } while (magnitude != 0);
        return end;
    }

    int n;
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

class command_text {
public:
    static constexpr std::size_t inlineCapacity = 512;

    // word: the two-letter command word; then the fields in order.
    template <class... Fields>
    explicit command_text(const char (&word)[3], const Fields&... fields) {
        // Added up in 64 bits: each field holds less than 2^32 bytes, so the sum cannot wrap,
        // and a sum past what a size_t holds finds no memory.
        const std::uint64_t total = (std::uint64_t{3} + ... + fields.size());
        const std::size_t most = total > SIZE_MAX ? SIZE_MAX : static_cast<std::size_t>(total);
        char* out = most <= inlineCapacity ? inline_ : allocate(most);
        if (out == nullptr) {
            return;
        }
        *out++ = word[0];
        *out++ = word[1];
        ((out = fields.write(out)), ...);
        *out = '\0';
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
