#include "zarn_string.h"

#include <climits>
#include <cstdint>
#include <cstring>
#include <new>

// data_ points at inline_ until a text outgrows it, then at a heap buffer of capacity_ + 1
// bytes; the text is always NUL-terminated at size_. Every operation works on those fields
// directly and copies each byte once: the panel builds thousands of short texts per start-up.

namespace {

const char* orEmpty(const char* text) {
    return text ? text : "";
}

bool isBlank(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

bool isDigit(char c) {
    return c >= '0' && c <= '9';
}

// Reads digits from p on, saturating the magnitude so that INT_MIN stays reachable.
int readDigits(const char* p, bool negative) {
    const long long limit = negative ? -static_cast<long long>(INT_MIN) : INT_MAX;
    long long value = 0;
    for (; isDigit(*p); ++p) {
        value = value * 10 + (*p - '0');
        if (value > limit) {
            value = limit;
            break;
        }
    }
    return static_cast<int>(negative ? -value : value);
}

// Moves n bytes (one to two Words) as two Words that may overlap, both read before either is
// written.
template <class Word> void moveWords(char* out, const char* from, std::size_t n) {
    Word first;
    Word last;
    std::memcpy(&first, from, sizeof(Word));
    std::memcpy(&last, from + n - sizeof(Word), sizeof(Word));
    std::memcpy(out, &first, sizeof(Word));
    std::memcpy(out + n - sizeof(Word), &last, sizeof(Word));
}

// Copies n bytes as memmove does. Most texts here are a few bytes, for which a call costs more
// than the copy: those go as one or two words.
void moveBytes(char* out, const char* from, std::size_t n) {
    if (n >= 8 && n <= 16) {
        moveWords<std::uint64_t>(out, from, n);
    } else if (n >= 4 && n < 8) {
        moveWords<std::uint32_t>(out, from, n);
    } else if (n < 4) {
        if (n > 0) {
            const char a = from[0];
            const char b = from[n / 2];
            const char c = from[n - 1];
            out[0] = a;
            out[n / 2] = b;
            out[n - 1] = c;
        }
    } else {
        std::memmove(out, from, n);
    }
}

// A number as the constructor from a number writes it: the magnitude in a radix (2 to 36,
// anything else taken as 10) with its sign, padded on the left with fill to at least width
// characters; fill 0 means no padding. Measured first, so that it is written once, in place.
struct Number {
    Number(int n, char padding, unsigned width, int base)
        : magnitude(n < 0 ? 0u - static_cast<unsigned>(n) : static_cast<unsigned>(n)),
          radix(base >= 2 && base <= 36 ? static_cast<unsigned>(base) : 10u), negative(n < 0),
          fill(padding) {
        std::size_t digits = 1;
        if (radix == 10 && magnitude < 1000) {
            digits = magnitude < 10 ? 1 : magnitude < 100 ? 2 : 3;
        } else {
            for (unsigned rest = magnitude / radix; rest != 0; rest /= radix)
                ++digits;
        }
        const std::size_t plain = digits + (negative ? 1 : 0);
        length = fill != 0 && width > plain ? width : plain;
    }

    // Writes the length characters at out.
    void write(char* out) const {
        char* p = out + length;
        unsigned rest = magnitude;
        if (radix == 10) {
            do {
                *--p = static_cast<char>('0' + rest % 10);
                rest /= 10;
            } while (rest != 0);
        } else {
            static const char digitChars[] = "0123456789abcdefghijklmnopqrstuvwxyz";
            do {
                *--p = digitChars[rest % radix];
                rest /= radix;
            } while (rest != 0);
        }
        // Zero padding goes between the sign and the digits: -01, not 0-1.
        if (negative) {
            if (fill == '0')
                *out++ = '-';
            else
                *--p = '-';
        }
        // A few fill characters at most, as a rule: set by hand rather than by a call.
        switch (p - out) {
        case 3:
            out[2] = fill;
            [[fallthrough]];
        case 2:
            out[1] = fill;
            [[fallthrough]];
        case 1:
            out[0] = fill;
            [[fallthrough]];
        case 0:
            break;
        default:
            std::memset(out, fill, static_cast<std::size_t>(p - out));
        }
    }

    unsigned magnitude;
    unsigned radix;
    bool negative;
    char fill;
    std::size_t length;
};

// Longest number without padding: 32 binary digits and a sign.
constexpr std::size_t numberBufferSize = 33;

// The marker %1 to %9 with the lowest digit in a text: its digit (0 when the text has none),
// where it first stands, and how often.
struct Marker {
    Marker(const char* data, std::size_t size) {
        for (std::size_t i = 0; i + 1 < size; ++i) {
            if (data[i] != '%')
                continue;
            const char d = data[i + 1];
            if (d < '1' || d > '9' || (digit != 0 && d > digit))
                continue;
            if (d != digit) {
                digit = d;
                first = i;
                count = 0;
            }
            ++count;
        }
    }

    char digit = 0;
    std::size_t first = 0;
    std::size_t count = 0;
};

// The length of the text once every occurrence of the marker is replaced by n bytes; false when
// that would not fit in a size_t (so that no buffer is ever sized by a wrapped length).
bool substitutedSize(std::size_t size, const Marker& marker, std::size_t n, std::size_t& total) {
    const std::size_t rest = size - 2 * marker.count;
    const std::size_t room = SIZE_MAX - rest;
    if (marker.count == 1 ? n > room : n != 0 && marker.count > room / n)
        return false;
    total = rest + marker.count * n;
    return true;
}

// Writes the text with every occurrence of the marker replaced by what insert(out) writes (it
// returns the end of what it wrote), and a NUL; returns the length written.
template <class Insert>
std::size_t substitute(const char* data, std::size_t size, const Marker& marker, char* out,
                       Insert insert) {
    char* const start = out;
    if (marker.first > 0)
        moveBytes(out, data, marker.first);
    out = insert(out + marker.first);
    std::size_t from = marker.first + 2;
    for (std::size_t i = from; marker.count > 1 && i + 1 < size; ++i) {
        if (data[i] == '%' && data[i + 1] == marker.digit) {
            moveBytes(out, data + from, i - from);
            out = insert(out + (i - from));
            from = i + 2;
            ++i;
        }
    }
    if (size > from)
        moveBytes(out, data + from, size - from);
    out += size - from;
    *out = '\0';
    return static_cast<std::size_t>(out - start);
}

// What the three arg forms insert: bytes, or a number written in place.
struct InsertBytes {
    const char* bytes;
    std::size_t n;
    char* operator()(char* out) const {
        moveBytes(out, bytes, n);
        return out + n;
    }
};
struct InsertNumber {
    const Number& number;
    char* operator()(char* out) const {
        number.write(out);
        return out + number.length;
    }
};

} // namespace

zarn_string::zarn_string() : data_(inline_), size_(0), capacity_(inlineCapacity) {
    inline_[0] = '\0';
}

zarn_string::zarn_string(const char* text) : data_(inline_), size_(0), capacity_(inlineCapacity) {
    inline_[0] = '\0';
    if (text != nullptr)
        assign(text, std::strlen(text));
}

zarn_string::zarn_string(const zarn_string& other)
    : data_(inline_), size_(0), capacity_(inlineCapacity) {
    inline_[0] = '\0';
    assign(other.data_, other.size_);
}

zarn_string::zarn_string(zarn_string&& other) noexcept
    : data_(inline_), size_(0), capacity_(inlineCapacity) {
    inline_[0] = '\0';
    *this = static_cast<zarn_string&&>(other);
}

zarn_string::zarn_string(int n, char fill, unsigned width, int base)
    : data_(inline_), size_(0), capacity_(inlineCapacity) {
    Number number(n, fill, width, base);
    if (number.length > capacity_) {
        reserve(number.length);
        if (capacity_ < number.length)
            number = Number(n, 0, 0, base); // no room for the padding: the plain number
    }
    number.write(data_);
    size_ = number.length;
    data_[size_] = '\0';
}

zarn_string::~zarn_string() {
    if (data_ != inline_)
        delete[] data_;
}

zarn_string& zarn_string::operator=(const zarn_string& other) {
    if (this != &other)
        assign(other.data_, other.size_);
    return *this;
}

zarn_string& zarn_string::operator=(zarn_string&& other) noexcept {
    if (this == &other)
        return *this;
    if (other.data_ == other.inline_) {
        assign(other.data_, other.size_);
    } else {
        release();
        data_ = other.data_;
        size_ = other.size_;
        capacity_ = other.capacity_;
        other.data_ = other.inline_;
        other.capacity_ = inlineCapacity;
    }
    other.size_ = 0;
    other.data_[0] = '\0';
    return *this;
}

zarn_string& zarn_string::operator=(const char* text) {
    text = orEmpty(text);
    assign(text, std::strlen(text));
    return *this;
}

zarn_string& zarn_string::operator+=(const zarn_string& other) {
    append(other.data_, other.size_);
    return *this;
}

zarn_string& zarn_string::operator+=(const char* text) {
    if (text != nullptr)
        append(text, std::strlen(text));
    return *this;
}

zarn_string& zarn_string::operator+=(char c) {
    if (size_ < capacity_) {
        data_[size_++] = c;
        data_[size_] = '\0';
    } else {
        append(&c, 1);
    }
    return *this;
}

zarn_string::operator const char*() const {
    return data_;
}

const char* zarn_string::c_str() const {
    return data_;
}

int zarn_string::length() const {
    return size_ > static_cast<std::size_t>(INT_MAX) ? INT_MAX : static_cast<int>(size_);
}

bool zarn_string::isEmpty() const {
    return size_ == 0;
}

bool zarn_string::operator==(const char* text) const {
    return std::strcmp(data_, orEmpty(text)) == 0;
}

bool zarn_string::operator==(const zarn_string& other) const {
    return size_ == other.size_ && std::memcmp(data_, other.data_, size_) == 0;
}

bool zarn_string::operator!=(const char* text) const {
    return std::strcmp(data_, orEmpty(text)) != 0;
}

bool zarn_string::operator!=(const zarn_string& other) const {
    return size_ != other.size_ || std::memcmp(data_, other.data_, size_) != 0;
}

bool zarn_string::operator==(int n) const {
    const Number number(n, 0, 0, 10);
    if (number.length != size_)
        return false;
    char digits[numberBufferSize];
    number.write(digits);
    return std::memcmp(data_, digits, size_) == 0;
}

bool zarn_string::operator!=(int n) const {
    return !(*this == n);
}

int zarn_string::toInt() const {
    const char* p = data_;
    while (isBlank(*p))
        ++p;
    bool negative = false;
    if (*p == '+' || *p == '-') {
        negative = *p == '-';
        ++p;
    }
    return readDigits(p, negative);
}

int zarn_string::firstInt() const {
    const char* p = data_;
    while (*p && !isDigit(*p))
        ++p;
    // A '-' before the run is not part of it: "Dest_-3" names 3, like "Dest_3".
    return readDigits(p, false);
}

bool zarn_string::startsWith(const char* text) const {
    text = orEmpty(text);
    // The NUL at size_ differs from every character of text, so the end needs no test.
    std::size_t i = 0;
    for (; text[i] != '\0'; ++i) {
        if (data_[i] != text[i])
            return false;
    }
    return true;
}

zarn_string zarn_string::right(int n) const {
    zarn_string result;
    if (n <= 0)
        return result;
    const std::size_t wanted = static_cast<std::size_t>(n);
    const std::size_t count = wanted < size_ ? wanted : size_;
    result.assign(data_ + size_ - count, count);
    return result;
}

// The three arg forms differ only in what they insert.
zarn_string zarn_string::arg(const zarn_string& text) const {
    // One result object on every path, so that it is built in the caller's place.
    zarn_string result;
    const Marker marker(data_, size_);
    if (marker.digit == 0) {
        result.assign(data_, size_);
        return result;
    }
    std::size_t total = 0;
    if (!substitutedSize(size_, marker, text.size_, total))
        return result;
    result.reserve(total);
    if (result.capacity_ >= total)
        result.size_ =
            substitute(data_, size_, marker, result.data_, InsertBytes{text.data_, text.size_});
    return result;
}

zarn_string zarn_string::arg(const char* text) const {
    // One result object on every path, so that it is built in the caller's place.
    zarn_string result;
    const Marker marker(data_, size_);
    if (marker.digit == 0) {
        result.assign(data_, size_);
        return result;
    }
    text = orEmpty(text);
    const std::size_t n = std::strlen(text);
    std::size_t total = 0;
    if (!substitutedSize(size_, marker, n, total))
        return result;
    result.reserve(total);
    if (result.capacity_ >= total)
        result.size_ = substitute(data_, size_, marker, result.data_, InsertBytes{text, n});
    return result;
}

zarn_string zarn_string::arg(int n, char fill, unsigned width, int base) const {
    // One result object on every path, so that it is built in the caller's place.
    zarn_string result;
    const Marker marker(data_, size_);
    if (marker.digit == 0) {
        result.assign(data_, size_);
        return result;
    }
    const Number number(n, fill, width, base);
    std::size_t total = 0;
    if (!substitutedSize(size_, marker, number.length, total))
        return result;
    result.reserve(total);
    if (result.capacity_ >= total)
        result.size_ = substitute(data_, size_, marker, result.data_, InsertNumber{number});
    return result;
}

int zarn_string::split(char c, zarn_string& before, zarn_string& after) const {
    const void* found = std::memchr(data_, c, size_);
    if (!found) {
        if (&before != this)
            before.assign(data_, size_);
        after.assign("", 0);
        return -1;
    }
    const std::size_t at = static_cast<std::size_t>(static_cast<const char*>(found) - data_);
    if (&before != this && &after != this) {
        before.assign(data_, at);
        after.assign(data_ + at + 1, size_ - at - 1);
        return static_cast<int>(at);
    }
    // One of the outputs is this very object: the tail is taken before the text changes.
    zarn_string tail;
    tail.assign(data_ + at + 1, size_ - at - 1);
    before.assign(data_, at);
    after = static_cast<zarn_string&&>(tail);
    return static_cast<int>(at);
}

void zarn_string::assign(const char* text, std::size_t n) {
    if (n <= capacity_) {
        // Moved: text may lie inside this very buffer.
        moveBytes(data_, text, n);
        size_ = n;
        data_[n] = '\0';
        return;
    }
    char* fresh = new (std::nothrow) char[n + 1];
    if (!fresh)
        return;
    std::memcpy(fresh, text, n);
    fresh[n] = '\0';
    if (data_ != inline_)
        delete[] data_;
    data_ = fresh;
    size_ = n;
    capacity_ = n;
}

void zarn_string::append(const char* text, std::size_t n) {
    if (n <= capacity_ - size_) {
        moveBytes(data_ + size_, text, n);
        size_ += n;
        data_[size_] = '\0';
        return;
    }
    // One growth for the whole append, at least doubling so that repeated appends stay linear.
    std::size_t wanted = capacity_ * 2;
    if (wanted < size_ + n)
        wanted = size_ + n;
    char* fresh = new (std::nothrow) char[wanted + 1];
    if (!fresh)
        return;
    std::memcpy(fresh, data_, size_);
    // text may be (part of) the old buffer, which stays valid until released.
    std::memcpy(fresh + size_, text, n);
    size_ += n;
    fresh[size_] = '\0';
    if (data_ != inline_)
        delete[] data_;
    data_ = fresh;
    capacity_ = wanted;
}

void zarn_string::reserve(std::size_t n) {
    // n + 1 bytes are allocated: the largest size_t has no room for the NUL.
    if (n <= capacity_ || n == SIZE_MAX)
        return;
    char* fresh = new (std::nothrow) char[n + 1];
    if (!fresh)
        return;
    std::memcpy(fresh, data_, size_ + 1);
    if (data_ != inline_)
        delete[] data_;
    data_ = fresh;
    capacity_ = n;
}

void zarn_string::release() {
    if (data_ != inline_)
        delete[] data_;
    data_ = inline_;
    capacity_ = inlineCapacity;
    size_ = 0;
    inline_[0] = '\0';
}

// The joins are free functions, outside the class's private part: each copies its left side
// and appends the right one, so a result that fits inline allocates nothing.
zarn_string operator+(const zarn_string& a, const zarn_string& b) {
    zarn_string result(a);
    result += b;
    return result;
}

zarn_string operator+(const zarn_string& a, const char* b) {
    zarn_string result(a);
    result += b;
    return result;
}

zarn_string operator+(const char* a, const zarn_string& b) {
    zarn_string result(a);
    result += b;
    return result;
}

bool operator==(const char* a, const zarn_string& b) {
    return b == a;
}

bool operator!=(const char* a, const zarn_string& b) {
    return b != a;
}
