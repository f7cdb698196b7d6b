// How many connections the server holds open, per client address and in all, in two pools: the
// connections that have shown the access token (or need none), and those that have not yet. The
// second pool is small, and when it is full a newcomer takes the place of the oldest connection
// of the address that holds most there: a crowd without the token can neither hold the user's
// capacity nor keep the user from reaching the server. A slot is taken at accept and given back
// when the connection, or the stream it became, ends. The server thread only.
#pragma once

#include <cstddef>
#include <functional>
#include <list>
#include <map>
#include <memory>
#include <optional>
#include <string>

namespace panelhost::web {

struct PoolLimits {
    std::size_t perAddress;
    std::size_t total;
};

class ConnectionLimits {
    struct Pool {
        explicit Pool(PoolLimits l) : limits(l) {}
        PoolLimits limits;
        std::size_t open = 0;
        std::map<std::string, std::size_t> byAddress;
        bool full(const std::string& address) const {
            auto it = byAddress.find(address);
            return open >= limits.total ||
                   (it != byAddress.end() && it->second >= limits.perAddress);
        }
        void add(const std::string& address) {
            ++byAddress[address];
            ++open;
        }
        void remove(const std::string& address) {
            auto it = byAddress.find(address);
            if (it != byAddress.end() && --it->second == 0) {
                byAddress.erase(it);
            }
            --open;
        }
    };
    struct Record;
    struct Counts {
        Counts(PoolLimits proven, PoolLimits unproven) : proven(proven), unproven(unproven) {}
        Pool proven;
        Pool unproven;
        std::list<std::shared_ptr<Record>> waiting; // the unproven, oldest first
    };
    struct Record {
        std::string address;
        bool proven = false;
        bool released = false;
        std::function<void()> evict; // closes the connection whose place was taken
        std::list<std::shared_ptr<Record>>::iterator place;
    };

public:
    class Slot {
    public:
        Slot() = default;
        Slot(std::shared_ptr<Counts> counts, std::shared_ptr<Record> record)
            : counts_(std::move(counts)), record_(std::move(record)) {}
        Slot(Slot&& other) noexcept = default;
        Slot& operator=(Slot&& other) noexcept {
            release();
            counts_ = std::move(other.counts_);
            record_ = std::move(other.record_);
            return *this;
        }
        ~Slot() { release(); }

        const std::string& address() const { return record_->address; }
        // Who closes the connection when an unproven one loses its place (a connection that
        // became a stream hands it on).
        void onEvict(std::function<void()> evict) {
            if (record_ && !record_->proven) {
                record_->evict = std::move(evict);
            }
        }
        bool proven() const { return record_ && record_->proven; }
        // The connection showed the token: it moves to the pool of the proven. False when that
        // pool is full for its address (the slot stays as it was) or it lost its place already.
        bool prove() {
            if (!record_ || record_->released) {
                return false;
            }
            if (record_->proven) {
                return true;
            }
            if (counts_->proven.full(record_->address)) {
                return false;
            }
            counts_->unproven.remove(record_->address);
            counts_->waiting.erase(record_->place);
            record_->proven = true;
            record_->evict = nullptr;
            counts_->proven.add(record_->address);
            return true;
        }

    private:
        void release() {
            if (counts_ && record_ && !record_->released) {
                record_->released = true;
                if (record_->proven) {
                    counts_->proven.remove(record_->address);
                } else {
                    counts_->unproven.remove(record_->address);
                    counts_->waiting.erase(record_->place);
                }
            }
            counts_.reset();
            record_.reset();
        }
        std::shared_ptr<Counts> counts_;
        std::shared_ptr<Record> record_;
    };

    ConnectionLimits(PoolLimits proven, PoolLimits unproven)
        : counts_(std::make_shared<Counts>(proven, unproven)) {}

    // A connection that needs no token: nothing when its address or the server is at its limit.
    std::optional<Slot> takeProven(const std::string& address) {
        if (counts_->proven.full(address)) {
            return std::nullopt;
        }
        auto r = std::make_shared<Record>();
        r->address = address;
        r->proven = true;
        counts_->proven.add(address);
        return Slot(counts_, std::move(r));
    }

    // A connection that has not shown the token yet. Where its address or the pool is full, the
    // oldest unproven connection of that address, or of all, loses its place: evict is called for
    // it (it must close its connection; its slot no longer counts).
    Slot takeUnproven(const std::string& address, std::function<void()> evict) {
        Pool& pool = counts_->unproven;
        while (pool.full(address) && !counts_->waiting.empty()) {
            // The address that holds the most gives up its oldest: the newcomer's own when it
            // is at its limit, else whichever holds most, so that one connection of a user is
            // the last to go however fast a crowd comes back.
            std::string from = address;
            if (pool.open >= pool.limits.total) {
                std::size_t most = 0;
                for (const auto& [a, n] : pool.byAddress) {
                    if (n > most) {
                        most = n;
                        from = a;
                    }
                }
            }
            auto it = counts_->waiting.begin();
            while (it != counts_->waiting.end() && (*it)->address != from) {
                ++it;
            }
            if (it == counts_->waiting.end()) {
                break;
            }
            std::shared_ptr<Record> oldest = *it;
            counts_->waiting.erase(it);
            pool.remove(oldest->address);
            oldest->released = true;
            auto close = std::move(oldest->evict);
            if (close) {
                close();
            }
        }
        auto r = std::make_shared<Record>();
        r->address = address;
        r->evict = std::move(evict);
        pool.add(address);
        r->place = counts_->waiting.insert(counts_->waiting.end(), r);
        return Slot(counts_, std::move(r));
    }

    std::size_t proven() const { return counts_->proven.open; }
    std::size_t unproven() const { return counts_->unproven.open; }

private:
    std::shared_ptr<Counts> counts_;
};

} // namespace panelhost::web
