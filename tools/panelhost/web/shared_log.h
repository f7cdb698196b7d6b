// An append-only log that its one writer trims from the front, with views that are immutable
// and shared: a view taken on the writer's thread may be read on any thread while the writer
// goes on, and the entries it holds never change. Entries are kept in blocks, and the list of
// blocks is itself shared: a view costs a pointer however long the log, the list is made again
// only when a block comes or goes. The writer only ever writes an entry past the end of every
// view taken before.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace panelhost::web {

template <class T, std::size_t BlockSize = 256> class SharedLog {
    struct Block {
        std::unique_ptr<T[]> items{new T[BlockSize]};
    };
    struct Blocks {
        std::vector<std::shared_ptr<Block>> list;
        std::uint64_t first = 0; // the number of list[0], in blocks
    };

public:
    // Entries are numbered from 0 in the order they came; a view holds those from begin() up to
    // but not including end().
    class View {
    public:
        std::uint64_t begin() const { return begin_; }
        std::uint64_t end() const { return end_; }
        std::size_t size() const { return static_cast<std::size_t>(end_ - begin_); }
        bool empty() const { return begin_ == end_; }
        const T& operator[](std::uint64_t number) const { return at(*blocks_, number); }
        const T& back() const { return (*this)[end_ - 1]; }

    private:
        friend class SharedLog;
        std::shared_ptr<const Blocks> blocks_;
        std::uint64_t begin_ = 0, end_ = 0;
    };

    SharedLog() : blocks_(std::make_shared<Blocks>()) {}

    void push(T item) {
        if (end_ % BlockSize == 0) {
            auto more = std::make_shared<Blocks>(*blocks_);
            more->list.push_back(std::make_shared<Block>());
            blocks_ = std::move(more);
        }
        blocks_->list.back()->items[end_ % BlockSize] = std::move(item);
        ++end_;
    }
    // Forgets the oldest entry (for views taken from now on).
    void dropFront() {
        ++begin_;
        if (begin_ / BlockSize > blocks_->first) {
            // A block no view to come needs; views that hold it keep it.
            auto fewer = std::make_shared<Blocks>();
            fewer->list.assign(blocks_->list.begin() + 1, blocks_->list.end());
            fewer->first = blocks_->first + 1;
            blocks_ = std::move(fewer);
        }
    }

    std::uint64_t begin() const { return begin_; }
    std::uint64_t end() const { return end_; }
    std::size_t size() const { return static_cast<std::size_t>(end_ - begin_); }
    const T& operator[](std::uint64_t number) const { return at(*blocks_, number); }
    const T& front() const { return (*this)[begin_]; }

    View view() const {
        View v;
        v.blocks_ = blocks_;
        v.begin_ = begin_;
        v.end_ = end_;
        return v;
    }

private:
    static const T& at(const Blocks& blocks, std::uint64_t number) {
        return blocks.list[static_cast<std::size_t>(number / BlockSize - blocks.first)]
            ->items[number % BlockSize];
    }

    std::shared_ptr<Blocks> blocks_; // the writer's; views share it as it was
    std::uint64_t begin_ = 0, end_ = 0;
};

} // namespace panelhost::web
