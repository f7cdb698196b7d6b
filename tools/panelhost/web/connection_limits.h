// How many connections the server holds open, per client address and in all. A slot is taken at
// accept and given back when the connection, or the stream it became, ends.
#pragma once

#include <cstddef>
#include <map>
#include <memory>
#include <optional>
#include <string>

namespace panelhost::web {

class ConnectionLimits {
    struct Counts {
        Counts(std::size_t a, std::size_t t) : perAddress(a), total(t) {}
        std::size_t perAddress;
        std::size_t total;
        std::size_t open = 0;
        std::map<std::string, std::size_t> byAddress;
    };

public:
    class Slot {
    public:
        Slot() = default;
        Slot(std::shared_ptr<Counts> counts, std::string address)
            : counts_(std::move(counts)), address_(std::move(address)) {}
        Slot(Slot&& other) noexcept = default;
        Slot& operator=(Slot&& other) noexcept {
            release();
            counts_ = std::move(other.counts_);
            address_ = std::move(other.address_);
            return *this;
        }
        ~Slot() { release(); }
        const std::string& address() const { return address_; }

    private:
        void release() {
            if (counts_) {
                auto it = counts_->byAddress.find(address_);
                if (it != counts_->byAddress.end() && --it->second == 0) {
                    counts_->byAddress.erase(it);
                }
                --counts_->open;
                counts_.reset();
            }
        }
        std::shared_ptr<Counts> counts_;
        std::string address_;
    };

    ConnectionLimits(std::size_t perAddress, std::size_t total)
        : counts_(std::make_shared<Counts>(perAddress, total)) {}

    // Nothing when the address or the server is at its limit. The server thread only.
    std::optional<Slot> take(const std::string& address) {
        auto& n = counts_->byAddress[address];
        if (n >= counts_->perAddress || counts_->open >= counts_->total) {
            if (n == 0) {
                counts_->byAddress.erase(address);
            }
            return std::nullopt;
        }
        ++n;
        ++counts_->open;
        return Slot(counts_, address);
    }
    std::size_t open() const { return counts_->open; }

private:
    std::shared_ptr<Counts> counts_;
};

} // namespace panelhost::web
