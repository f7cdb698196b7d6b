#include "zarn_string.h"

#include <climits>
#include <cstring>
#include <new>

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

// Longest formatted int: 32 binary digits, a sign, the NUL.
constexpr std::size_t numberBufferSize = 34;

// Writes n in base (2..36, else 10) without padding; returns the length.
std::size_t formatNumber(int n, int base, char* out) {
    if (base < 2 || base > 36)
        base = 10;
    static const char digits[] = "0123456789abcdefghijklmnopqrstuvwxyz";
    const long long wide = n;
    unsigned long long magnitude = static_cast<unsigned long long>(wide < 0 ? -wide : wide);
    char reversed[numberBufferSize];
    std::size_t count = 0;
    do {
        reversed[count++] = digits[magnitude % static_cast<unsigned>(base)];
        magnitude /= static_cast<unsigned>(base);
    } while (magnitude != 0);
    std::size_t len = 0;
    if (n < 0)
        out[len++] = '-';
    while (count > 0)
        out[len++] = reversed[--count];
    out[len] = '\0';
    return len;
}

} // namespace

zarn_string::zarn_string() : data_(inline_), size_(0), capacity_(inlineCapacity) {
    inline_[0] = '\0';
}

zarn_string::zarn_string(const char* text) : zarn_string() {
    text = orEmpty(text);
    assign(text, std::strlen(text));
}

zarn_string::zarn_string(const zarn_string& other) : zarn_string() {
    assign(other.data_, other.size_);
}

zarn_string::zarn_string(zarn_string&& other) noexcept : zarn_string() {
    *this = static_cast<zarn_string&&>(other);
}

zarn_string::zarn_string(int n, char fill, unsigned width, int base) : zarn_string() {
    char number[numberBufferSize];
    const std::size_t len = formatNumber(n, base, number);
    if (fill == 0 || width <= len) {
        assign(number, len);
        return;
    }
    reserve(width);
    const char* digits = number;
    std::size_t digitCount = len;
    // Zero padding goes between the sign and the digits: -01, not 0-1.
    if (fill == '0' && n < 0) {
        append("-", 1);
        ++digits;
        --digitCount;
    }
    for (std::size_t i = len; i < width; ++i)
        append(&fill, 1);
    append(digits, digitCount);
}

zarn_string::~zarn_string() {
    release();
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
    text = orEmpty(text);
    append(text, std::strlen(text));
    return *this;
}

zarn_string& zarn_string::operator+=(char c) {
    append(&c, 1);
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
    return !(*this == text);
}

bool zarn_string::operator!=(const zarn_string& other) const {
    return !(*this == other);
}

bool zarn_string::operator==(int n) const {
    char number[numberBufferSize];
    const std::size_t len = formatNumber(n, 10, number);
    return size_ == len && std::memcmp(data_, number, len) == 0;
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
    const std::size_t n = std::strlen(text);
    return n <= size_ && std::memcmp(data_, text, n) == 0;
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

zarn_string zarn_string::arg(const zarn_string& text) const {
    char lowest = 0;
    for (std::size_t i = 0; i + 1 < size_; ++i) {
        const char d = data_[i + 1];
        if (data_[i] == '%' && d >= '1' && d <= '9' && (lowest == 0 || d < lowest))
            lowest = d;
    }
    if (lowest == 0)
        return *this;
    zarn_string result;
    std::size_t from = 0;
    for (std::size_t i = 0; i + 1 < size_; ++i) {
        if (data_[i] == '%' && data_[i + 1] == lowest) {
            result.append(data_ + from, i - from);
            result.append(text.data_, text.size_);
            from = i + 2;
            ++i;
        }
    }
    result.append(data_ + from, size_ - from);
    return result;
}

zarn_string zarn_string::arg(const char* text) const {
    return arg(zarn_string(text));
}

zarn_string zarn_string::arg(int n, char fill, unsigned width, int base) const {
    return arg(zarn_string(n, fill, width, base));
}

int zarn_string::split(char c, zarn_string& before, zarn_string& after) const {
    const void* found = std::memchr(data_, c, size_);
    // Built aside first: before or after may be this very object.
    if (!found) {
        zarn_string whole(*this);
        before = static_cast<zarn_string&&>(whole);
        after = "";
        return -1;
    }
    const std::size_t at = static_cast<const char*>(found) - data_;
    zarn_string head;
    head.assign(data_, at);
    zarn_string tail;
    tail.assign(data_ + at + 1, size_ - at - 1);
    before = static_cast<zarn_string&&>(head);
    after = static_cast<zarn_string&&>(tail);
    return static_cast<int>(at);
}

void zarn_string::assign(const char* text, std::size_t n) {
    if (n <= capacity_) {
        // memmove: text may lie inside this very buffer.
        std::memmove(data_, text, n);
        size_ = n;
        data_[n] = '\0';
        return;
    }
    char* fresh = new (std::nothrow) char[n + 1];
    if (!fresh)
        return;
    std::memcpy(fresh, text, n);
    fresh[n] = '\0';
    release();
    data_ = fresh;
    size_ = n;
    capacity_ = n;
}

void zarn_string::append(const char* text, std::size_t n) {
    if (n > capacity_ - size_) {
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
        return;
    }
    std::memmove(data_ + size_, text, n);
    size_ += n;
    data_[size_] = '\0';
}

void zarn_string::reserve(std::size_t n) {
    if (n <= capacity_)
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
