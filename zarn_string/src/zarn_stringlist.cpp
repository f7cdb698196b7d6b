/*
 * Splits text into an ordered list of strings at a separator character and joins such a list back
 * into text. Entries sit contiguously in entries_, so the iterator is just a pointer into that
 * storage, and appending with operator<< can invalidate iterators already handed out.
 */
#include "zarn_string.h"

#include <cstring>

zarn_stringlistIterator::zarn_stringlistIterator(const zarn_string* at) : at_(at) {}

const zarn_string& zarn_stringlistIterator::operator*() const {
    return *at_;
}

zarn_stringlistIterator& zarn_stringlistIterator::operator++() {
    ++at_;
    return *this;
}

bool zarn_stringlistIterator::operator!=(const zarn_stringlistIterator& other) const {
    return at_ != other.at_;
}

bool zarn_stringlistIterator::operator==(const zarn_stringlistIterator& other) const {
    return at_ == other.at_;
}

zarn_stringlist::zarn_stringlist() = default;

// Empty pieces are kept: "a,,b" split at ',' gives "a", "", "b", and "a," gives "a", "". Empty
// text gives no entries at all, not one empty entry.
zarn_stringlist::zarn_stringlist(const zarn_string& text, char separator) {
    if (text.isEmpty())
        return;
    const char* piece = text.c_str();
    for (;;) {
        const char* end = std::strchr(piece, separator);
        // strchr finds the terminator when asked for '\0', so without the second test piece would
        // step past the end of the text.
        if (!end || separator == '\0') {
            entries_.emplace_back(piece);
            return;
        }
        zarn_string entry;
        for (const char* p = piece; p != end; ++p)
            entry += *p;
        entries_.push_back(static_cast<zarn_string&&>(entry));
        piece = end + 1;
    }
}

zarn_stringlist::zarn_stringlist(const zarn_stringlist& other) = default;

zarn_stringlist::zarn_stringlist(zarn_stringlist&& other) noexcept = default;

zarn_stringlist::~zarn_stringlist() = default;

zarn_stringlist& zarn_stringlist::operator=(const zarn_stringlist& other) = default;

zarn_stringlist& zarn_stringlist::operator=(zarn_stringlist&& other) noexcept = default;

zarn_stringlist& zarn_stringlist::operator<<(const zarn_string& entry) {
    entries_.push_back(entry);
    return *this;
}

zarn_string zarn_stringlist::toString(char separator) const {
    zarn_string result;
    for (std::size_t i = 0; i < entries_.size(); ++i) {
        // Separators go only between entries, so a list holding one empty entry joins to the same
        // empty text as an empty list.
        if (i > 0)
            result += separator;
        result += entries_[i];
    }
    return result;
}

int zarn_stringlist::count() const {
    return static_cast<int>(entries_.size());
}

const zarn_string& zarn_stringlist::at(int i) const {
    // Out of range answers an empty text rather than reading past the list.
    static const zarn_string empty;
    // The negative test must come first, since the cast would turn -1 into a huge index.
    if (i < 0 || static_cast<std::size_t>(i) >= entries_.size())
        return empty;
    return entries_[i];
}

zarn_stringlistIterator zarn_stringlist::begin() const {
    return zarn_stringlistIterator(entries_.data());
}

zarn_stringlistIterator zarn_stringlist::end() const {
    return zarn_stringlistIterator(entries_.data() + entries_.size());
}
