// Finds an element of a list by its id text in a few steps, whatever the list's length: a hash
// table of positions into the list, which stays where it is. The first element of an id is the
// one found.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

namespace panelhost {

class IdIndex {
public:
    static constexpr std::uint32_t none = UINT32_MAX;

    // Adds the element at position; idOf(position) gives the id of any element added so far.
    // An id added before keeps its first position.
    template <class IdOf> void add(std::uint32_t position, IdOf idOf) {
        if ((count_ + 1) * 2 > slots_.size()) {
            grow(idOf);
        }
        insert(position, idOf);
    }

    // The position of the first element with this id, or none.
    template <class IdOf> std::uint32_t find(std::string_view id, IdOf idOf) const {
        if (slots_.empty()) {
            return none;
        }
        const std::size_t mask = slots_.size() - 1;
        for (std::size_t at = hash(id) & mask;; at = (at + 1) & mask) {
            const std::uint32_t position = slots_[at];
            if (position == none || idOf(position) == id) {
                return position;
            }
        }
    }

    std::size_t size() const { return count_; }
    void clear() {
        slots_.clear();
        count_ = 0;
    }

private:
    // FNV-1a: ids are short.
    static std::size_t hash(std::string_view id) {
        std::uint32_t h = 2166136261u;
        for (const char c : id) {
            h = (h ^ static_cast<unsigned char>(c)) * 16777619u;
        }
        return h;
    }

    template <class IdOf> void insert(std::uint32_t position, IdOf idOf) {
        const std::string_view id = idOf(position);
        const std::size_t mask = slots_.size() - 1;
        for (std::size_t at = hash(id) & mask;; at = (at + 1) & mask) {
            if (slots_[at] == none) {
                slots_[at] = position;
                ++count_;
                return;
            }
            if (idOf(slots_[at]) == id) {
                return;
            }
        }
    }

    template <class IdOf> void grow(IdOf idOf) {
        std::vector<std::uint32_t> old(slots_.size() < 8 ? 16 : slots_.size() * 2, none);
        old.swap(slots_);
        count_ = 0;
        // The table holds one position per id, the first one's.
        for (const std::uint32_t position : old) {
            if (position != none) {
                insert(position, idOf);
            }
        }
    }

    std::vector<std::uint32_t> slots_; // a power of two of them, at most half used
    std::size_t count_ = 0;
};

} // namespace panelhost
