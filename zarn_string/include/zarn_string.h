// The string library that panel scripts import: an 8-bit text, a list of texts and its iterator.
//
// Every function is defined out of line, so a script that includes this header instantiates
// nothing of it. Built shared, the library exports it; built static (ZARN_STRING_STATIC, the
// Windows build), each script carries a copy that it does not export.
#pragma once

#include <cstddef>
#include <vector>

#if defined(ZARN_STRING_STATIC)
#define ZARN_STRING_API
#elif defined(_WIN32)
#if defined(ZARN_STRING_BUILDING)
#define ZARN_STRING_API __declspec(dllexport)
#else
#define ZARN_STRING_API __declspec(dllimport)
#endif
#else
#define ZARN_STRING_API __attribute__((visibility("default")))
#endif

// An 8-bit NUL-terminated text with value semantics. Texts shorter than the inline capacity
// live inside the object and need no heap allocation.
class ZARN_STRING_API zarn_string {
public:
    static constexpr std::size_t inlineCapacity = 63; // bytes before the NUL

    zarn_string();
    zarn_string(const char* text); // null is taken as the empty text
    zarn_string(const zarn_string& other);
    zarn_string(zarn_string&& other) noexcept;
    // n in the given base (2 to 36; anything else is taken as 10), padded on the left with
    // fill to at least width characters; fill 0 means no padding.
    zarn_string(int n, char fill, unsigned width, int base);
    virtual ~zarn_string();

    zarn_string& operator=(const zarn_string& other);
    zarn_string& operator=(zarn_string&& other) noexcept;
    zarn_string& operator=(const char* text);
    zarn_string& operator+=(const zarn_string& other);
    zarn_string& operator+=(const char* text);
    zarn_string& operator+=(char c);

    // The NUL-terminated text, valid while this object lives unchanged.
    operator const char*() const;
    const char* c_str() const;
    int length() const;
    bool isEmpty() const;

    bool operator==(const char* text) const;
    bool operator==(const zarn_string& other) const;
    bool operator!=(const char* text) const;
    bool operator!=(const zarn_string& other) const;
    // The text read as a decimal number equals n ("2" == 2).
    bool operator==(int n) const;
    bool operator!=(int n) const;

    // Decimal value of the text: optional leading blanks, an optional sign, then digits up to
    // the first other character; 0 without digits; saturates at INT_MAX / INT_MIN.
    int toInt() const;
    // Value of the first run of digits anywhere in the text ("Dest_12" gives 12); a sign before
    // the run is not part of it, so the value is never negative. 0 without digits; saturates at
    // INT_MAX.
    int firstInt() const;
    bool startsWith(const char* text) const;
    // The last n characters; the whole text when n is at least the length, empty when n < 0.
    zarn_string right(int n) const;
    // A copy in which the lowest-numbered marker %1 to %9 present is replaced (every occurrence
    // of it); without a marker the copy is unchanged. Chains thus fill %1, %2, ... in turn.
    zarn_string arg(const zarn_string& text) const;
    zarn_string arg(const char* text) const;
    zarn_string arg(int n, char fill = 0, unsigned width = 0, int base = 10) const;
    // before and after receive the text before and after the first c. Returns the position of
    // c, or -1 when the text has none: then before is the whole text and after is empty.
    int split(char c, zarn_string& before, zarn_string& after) const;

private:
    void assign(const char* text, std::size_t n);
    void append(const char* text, std::size_t n);
    void reserve(std::size_t n);
    void release();

    char* data_;
    std::size_t size_;
    std::size_t capacity_;
    char inline_[inlineCapacity + 1];
};

ZARN_STRING_API zarn_string operator+(const zarn_string& a, const zarn_string& b);
ZARN_STRING_API zarn_string operator+(const zarn_string& a, const char* b);
ZARN_STRING_API zarn_string operator+(const char* a, const zarn_string& b);
// A literal on the left compares texts too, never pointers.
ZARN_STRING_API bool operator==(const char* a, const zarn_string& b);
ZARN_STRING_API bool operator!=(const char* a, const zarn_string& b);

// A forward iterator over the entries of a zarn_stringlist.
class ZARN_STRING_API zarn_stringlistIterator {
public:
    explicit zarn_stringlistIterator(const zarn_string* at);
    const zarn_string& operator*() const;
    zarn_stringlistIterator& operator++();
    bool operator!=(const zarn_stringlistIterator& other) const;
    bool operator==(const zarn_stringlistIterator& other) const;

private:
    const zarn_string* at_;
};

// An ordered list of texts.
class ZARN_STRING_API zarn_stringlist {
public:
    zarn_stringlist();
    // The pieces between separators, in order. An empty text gives an empty list; "a,,b" gives
    // three entries, "a," two (the second empty).
    zarn_stringlist(const zarn_string& text, char separator);
    zarn_stringlist(const zarn_stringlist& other);
    zarn_stringlist(zarn_stringlist&& other) noexcept;
    virtual ~zarn_stringlist();
    zarn_stringlist& operator=(const zarn_stringlist& other);
    zarn_stringlist& operator=(zarn_stringlist&& other) noexcept;

    zarn_stringlist& operator<<(const zarn_string& entry);
    // The entries in order joined with separator, none after the last entry.
    zarn_string toString(char separator) const;
    int count() const;
    const zarn_string& at(int i) const;
    zarn_stringlistIterator begin() const;
    zarn_stringlistIterator end() const;

private:
    std::vector<zarn_string> entries_;
};
