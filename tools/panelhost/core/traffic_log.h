// The emulator's log of the calls on the channel, both directions, in order: the same records
// a capture holds (call_record.h), written in the host's words. Bounded: the oldest records go
// first. The emulated host adds them and tells its observers of every record, kept or not.
#pragma once

#include <cstddef>
#include <cstdint>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "call_record.h"

namespace panelhost {

using capture::Call;
using capture::CallRecord;
using capture::Direction;

// The call in the host's words: a command's text, or what the host's call carried ("press 3
// MtxDest \"012 - MON 12\"", "revertive device 12 slot 312 \"42\"", "tick timer 1").
std::string trafficText(const CallRecord& record);
// Whether the log shows what came back (a command whose reply the script reads), and what.
bool trafficHasReply(const CallRecord& record);
std::optional<std::string> trafficReply(const CallRecord& record);
// The word a call is filtered by: a command's word ("TP", or the letters a malformed one begins
// with), else the call's name as a capture writes it ("press", "tick", "hand-back").
std::string trafficWord(const CallRecord& record);

// One line of the log as printed: long texts cut, control bytes escaped; the type code, or "-"
// for the export and the destruction.
std::string formatTraffic(const CallRecord& record);

// The records, oldest first: a view of the log's ring, valid until the next append.
class TrafficEntries {
public:
    class Iterator {
    public:
        using iterator_category = std::random_access_iterator_tag;
        using value_type = CallRecord;
        using difference_type = std::ptrdiff_t;
        using pointer = const CallRecord*;
        using reference = const CallRecord&;

        Iterator() = default;
        Iterator(const TrafficEntries* entries, std::size_t at) : entries_(entries), at_(at) {}
        reference operator*() const { return (*entries_)[at_]; }
        pointer operator->() const { return &(*entries_)[at_]; }
        reference operator[](difference_type n) const { return *(*this + n); }
        Iterator& operator++() { return *this += 1; }
        Iterator& operator--() { return *this -= 1; }
        Iterator operator++(int) {
            Iterator was = *this;
            ++*this;
            return was;
        }
        Iterator operator--(int) {
            Iterator was = *this;
            --*this;
            return was;
        }
        Iterator& operator+=(difference_type n) {
            at_ = static_cast<std::size_t>(static_cast<difference_type>(at_) + n);
            return *this;
        }
        Iterator& operator-=(difference_type n) { return *this += -n; }
        friend Iterator operator+(Iterator i, difference_type n) { return i += n; }
        friend Iterator operator+(difference_type n, Iterator i) { return i += n; }
        friend Iterator operator-(Iterator i, difference_type n) { return i -= n; }
        friend difference_type operator-(const Iterator& a, const Iterator& b) {
            return static_cast<difference_type>(a.at_) - static_cast<difference_type>(b.at_);
        }
        friend bool operator==(const Iterator& a, const Iterator& b) { return a.at_ == b.at_; }
        friend bool operator!=(const Iterator& a, const Iterator& b) { return a.at_ != b.at_; }
        friend bool operator<(const Iterator& a, const Iterator& b) { return a.at_ < b.at_; }
        friend bool operator>(const Iterator& a, const Iterator& b) { return b < a; }
        friend bool operator<=(const Iterator& a, const Iterator& b) { return !(b < a); }
        friend bool operator>=(const Iterator& a, const Iterator& b) { return !(a < b); }

    private:
        const TrafficEntries* entries_ = nullptr;
        std::size_t at_ = 0;
    };
    using const_iterator = Iterator;
    using const_reverse_iterator = std::reverse_iterator<Iterator>;

    TrafficEntries(const std::vector<CallRecord>& ring, std::size_t oldest, std::size_t size)
        : ring_(ring), oldest_(oldest), size_(size) {}

    std::size_t size() const { return size_; }
    bool empty() const { return size_ == 0; }
    const CallRecord& operator[](std::size_t i) const {
        const std::size_t at = oldest_ + i;
        return ring_[at < ring_.size() ? at : at - ring_.size()];
    }
    const CallRecord& front() const { return (*this)[0]; }
    const CallRecord& back() const { return (*this)[size_ - 1]; }
    Iterator begin() const { return {this, 0}; }
    Iterator end() const { return {this, size_}; }
    const_reverse_iterator rbegin() const { return const_reverse_iterator(end()); }
    const_reverse_iterator rend() const { return const_reverse_iterator(begin()); }

private:
    const std::vector<CallRecord>& ring_;
    std::size_t oldest_;
    std::size_t size_;
};

class TrafficLog {
public:
    // Capacity 0 keeps nothing: a run that prints no traffic and has no view of it.
    explicit TrafficLog(std::size_t capacity = 20000) : capacity_(capacity) {}

    // Keeps a copy of the record, in place of the oldest beyond the capacity. Once the log is
    // full, a record takes the storage of the one it replaces.
    void append(const CallRecord& record);

    TrafficEntries entries() const { return {ring_, oldest_, size_}; }
    // The number of the latest record appended, kept or not; 0 before any.
    std::uint64_t lastSeq() const { return lastSeq_; }
    std::size_t capacity() const { return capacity_; }

private:
    std::size_t capacity_;
    std::vector<CallRecord> ring_; // grows to the capacity, then is reused
    std::size_t oldest_ = 0;
    std::size_t size_ = 0;
    std::uint64_t lastSeq_ = 0;
};

} // namespace panelhost
