// How many connections the server holds open, per client address and in all, in two pools: the
// connections that have shown the access token (or need none), and those that have not yet. The
// second pool is small, and when it is full a newcomer takes the place of one there that is not
// being answered: the oldest of the newcomer's own address when that address holds as many as it
// may, else the one that has waited longest for the number its address holds (how many have come
// since it came, times how many its address holds beyond the six a browser opens at once to a
// host), whatever the addresses are and however they sort. A crowd without the token can neither
// hold the user's capacity nor keep the user from reaching the server: whoever shows the token
// leaves the pool, a request the server answers (the page's files among them) keeps its place until
// its answer is written, and a fresh connection of an address that holds few outlasts the crowd's.
// A slot is taken at accept and given back when the connection, or the stream it became, ends. The
// server thread only.
#pragma once

#include <cstddef>
#include <cstdint>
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
        std::uint64_t arrivals = 0;                 // newcomers to the unproven pool so far
    };
    struct Record {
        std::string address;
        bool proven = false;
        bool released = false;
        bool answering = false;      // its request is being answered: not evicted meanwhile
        std::uint64_t arrival = 0;   // the pool's count of newcomers when it came
        std::function<void()> evict; // closes the connection whose place was taken
        std::list<std::shared_ptr<Record>>::iterator place;
    };

public:
    // How many connections a browser opens to a host at once: up to these, how many an address
    // holds does not count against it.
    static constexpr std::size_t browserConnections = 6;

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
        // An unproven connection whose request is being answered keeps its place until the
        // answer is written (answering false again): the page's files, a refusal, the token's
        // hand-over reach the client however full the pool is.
        void answering(bool on) {
            if (record_ && !record_->released) {
                record_->answering = on;
                if (!on) {
                    // Answered and still open for the next request: it counts as come now.
                    record_->arrival = counts_->arrivals;
                }
            }
        }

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

    // A connection that has not shown the token yet. Where its address or the pool is full, an
    // unproven connection not being answered loses its place, of that address or of all (see
    // above): its evict is called (it must close its connection; its slot no longer counts).
    // Nothing when every place that would do is being answered: the newcomer is turned away.
    std::optional<Slot> takeUnproven(const std::string& address, std::function<void()> evict) {
        Pool& pool = counts_->unproven;
        const std::uint64_t now = ++counts_->arrivals;
        while (pool.full(address)) {
            const auto held = pool.byAddress.find(address);
            const bool own = held != pool.byAddress.end() && held->second >= pool.limits.perAddress;
            auto victim = counts_->waiting.end();
            std::uint64_t worst = 0;
            for (auto it = counts_->waiting.begin(); it != counts_->waiting.end(); ++it) {
                const Record& r = **it;
                if (r.answering || (own && r.address != address)) {
                    continue;
                }
                if (own) { // the oldest of the address: the first in the list
                    victim = it;
                    break;
                }
                const std::size_t held = pool.byAddress.at(r.address);
                const std::uint64_t score =
                    (now - r.arrival) *
                    (held > browserConnections ? held - browserConnections + 1 : 1);
                if (victim == counts_->waiting.end() || score > worst) {
                    victim = it;
                    worst = score;
                }
            }
            if (victim == counts_->waiting.end()) {
                return std::nullopt;
            }
            std::shared_ptr<Record> gone = *victim;
            counts_->waiting.erase(victim);
            pool.remove(gone->address);
            gone->released = true;
            auto close = std::move(gone->evict);
            if (close) {
                close();
            }
        }
        auto r = std::make_shared<Record>();
        r->address = address;
        r->arrival = now;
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
