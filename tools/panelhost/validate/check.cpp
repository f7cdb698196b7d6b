#include "check.h"

#include <algorithm>

namespace panelhost::validate {
namespace {

constexpr int reportedPerRule = 3;
constexpr std::size_t slowestKept = 3;

} // namespace

const char* ruleName(Rule rule) {
    switch (rule) {
    case Rule::Export:
        return "export";
    case Rule::NullHost:
        return "null-host";
    case Rule::Teardown:
        return "teardown";
    case Rule::TypeCodes:
        return "type-codes";
    case Rule::Type5Null:
        return "type5-null";
    case Rule::ParentReplies:
        return "parent-replies";
    case Rule::HandBacks:
        return "hand-backs";
    case Rule::Threads:
        return "threads";
    case Rule::Commands:
        return "commands";
    case Rule::Returns:
        return "returns";
    case Rule::SlowCall:
        return "slow-call";
    case Rule::Count:
        break;
    }
    return "?";
}

int stormEvents(int strictness) {
    static const int events[] = {1000,  1800,  3200,  5800,   10000,
                                 20000, 35000, 60000, 110000, 200000};
    return events[std::clamp(strictness, 1, 10) - 1];
}

std::chrono::milliseconds defaultTimeout(int strictness) {
    return std::chrono::seconds(strictness <= 5 ? 10 : 10 + 2 * (strictness - 5));
}

std::string escapeField(const std::string& text) {
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        switch (c) {
        case '\\':
            out += "\\\\";
            break;
        case '\t':
            out += "\\t";
            break;
        case '\n':
            out += "\\n";
            break;
        case '\r':
            out += "\\r";
            break;
        default:
            out += c;
        }
    }
    return out;
}

std::string unescapeField(const std::string& text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '\\' || i + 1 == text.size()) {
            out += text[i];
            continue;
        }
        const char c = text[++i];
        out += c == 't' ? '\t' : c == 'n' ? '\n' : c == 'r' ? '\r' : c;
    }
    return out;
}

CheckContext::CheckContext(const Options& options, const CheckDefinition& definition, int resultFd,
                           ChildProgress& progress)
    : options_(options), definition_(definition), fd_(resultFd), progress_(progress),
      rng_(checkSeed(options.seed, definition.name)) {}

std::int64_t CheckContext::beginEvent(const std::string& what) {
    std::lock_guard<std::mutex> lock(mutex_);
    ++event_;
    eventWhat_ = what;
    progress_.mark(event_, what);
    return event_;
}

void CheckContext::violation(Rule rule, const std::string& message) {
    if ((definition_.enforced & ruleBit(rule)) == 0) {
        return;
    }
    std::lock_guard<std::mutex> lock(mutex_);
    if (++counts_[static_cast<int>(rule)] > reportedPerRule) {
        return;
    }
    write("F\t" + std::to_string(event_) + "\t" + escapeField(eventWhat_) + "\t" + ruleName(rule) +
          "\t" + escapeField(message));
}

bool CheckContext::violated(Rule rule) const {
    std::lock_guard<std::mutex> lock(mutex_);
    return counts_[static_cast<int>(rule)] > 0;
}

void CheckContext::setupFailed(const std::string& message) {
    std::lock_guard<std::mutex> lock(mutex_);
    write("F\t" + std::to_string(event_) + "\t" + escapeField(eventWhat_) + "\tsetup\t" +
          escapeField(message));
}

void CheckContext::note(const std::string& text) {
    std::lock_guard<std::mutex> lock(mutex_);
    write("N\t" + escapeField(text));
}

void CheckContext::timed(std::chrono::nanoseconds duration) {
    const auto micros = std::chrono::duration_cast<std::chrono::microseconds>(duration).count();
    if (options_.strictness >= 10 && duration > options_.slowBound) {
        violation(Rule::SlowCall, "the call took " + std::to_string(micros / 1000) +
                                      " ms, over the bound of " +
                                      std::to_string(options_.slowBound.count()) + " ms");
    }
    std::lock_guard<std::mutex> lock(mutex_);
    if (slowest_.size() == slowestKept && micros <= slowest_.back().micros) {
        return;
    }
    if (slowest_.size() == slowestKept) {
        slowest_.pop_back();
    }
    Slow slow{micros, event_, eventWhat_};
    const auto at =
        std::upper_bound(slowest_.begin(), slowest_.end(), slow,
                         [](const Slow& a, const Slow& b) { return a.micros > b.micros; });
    slowest_.insert(at, std::move(slow));
}

void CheckContext::countCommands(std::uint64_t commands) {
    std::lock_guard<std::mutex> lock(mutex_);
    commands_ += commands;
}

void CheckContext::finish() {
    std::lock_guard<std::mutex> lock(mutex_);
    for (const Slow& slow : slowest_) {
        write("S\t" + std::to_string(slow.micros) + "\t" + std::to_string(slow.event) + "\t" +
              escapeField(slow.what));
    }
    for (int r = 0; r < static_cast<int>(Rule::Count); ++r) {
        if (counts_[r] > reportedPerRule) {
            write("F\t-1\t\t" + std::string(ruleName(static_cast<Rule>(r))) + "\t" +
                  std::to_string(counts_[r] - reportedPerRule) + " more like these");
        }
    }
    write("N\t" + std::to_string(event_ + 1) + " events, " + std::to_string(commands_) +
          " commands");
    write("E");
}

void CheckContext::write(const std::string& line) {
    writeAll(fd_, line + "\n");
}

} // namespace panelhost::validate
