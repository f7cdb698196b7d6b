/*
 * Writes and reads the line format in which a check's process reports to its runner. Each builder
 * wraps its data in an object with a single key that names the record's type, and readRecords
 * picks the branch by that key. The field names and the kind and rule names form a contract
 * between the two sides, so a change to a builder needs the same change in the reader.
 */
#include "runner/results.h"

#include <sstream>

#include <nlohmann/json.hpp>

namespace panelhost::validate {
namespace {

using nlohmann::json;

// The kinds readRecords can recognise by name. A new FailureKind has to be added here, or its
// records are not read back with that kind.
constexpr FailureKind kinds[] = {FailureKind::Rule, FailureKind::Crash, FailureKind::Timeout,
                                 FailureKind::Exit, FailureKind::Setup};

// The compact dump has no line breaks and JSON escapes those inside strings, so a record stays on
// one line. With the replace handler invalid UTF-8 becomes the replacement character, where the
// default would throw.
std::string line(const json& record) {
    // A message may quote any bytes the library sent.
    return record.dump(-1, ' ', false, json::error_handler_t::replace) + "\n";
}

} // namespace

std::string failureRecord(const Failure& failure) {
    json f{{"event", failure.event},
           {"what", failure.what},
           {"kind", failureKindName(failure.kind)},
           {"message", failure.message}};
    if (failure.kind == FailureKind::Rule) {
        f["rule"] = ruleName(failure.rule);
    }
    // Written for warnings only; the reader takes a failure without this field as an error.
    if (failure.severity == Severity::Warning) {
        f["severity"] = "warning";
    }
    return line({{"failure", std::move(f)}});
}

std::string noteRecord(const std::string& note) {
    return line({{"note", note}});
}

std::string slowRecord(const SlowCall& call) {
    return line({{"slow", {{"micros", call.micros}, {"event", call.event}, {"what", call.what}}}});
}

std::string endRecord() {
    return line({{"end", true}});
}

std::string skipRecord(const std::string& reason) {
    return line({{"skip", reason}});
}

CheckRecords readRecords(const std::string& text) {
    CheckRecords records;
    std::istringstream in(text);
    std::string entry;
    while (std::getline(in, entry)) {
        // With exceptions turned off a broken line gives a discarded value, which is not an object
        // and is skipped below.
        const json record = json::parse(entry, nullptr, false);
        if (!record.is_object()) {
            continue;
        }
        // at() and get() throw on a missing field or a wrong type. The catch inside the loop drops
        // just that record, and those before and after it are kept.
        try {
            if (record.contains("failure")) {
                const json& f = record["failure"];
                Failure failure;
                failure.event = f.at("event").get<std::int64_t>();
                failure.what = f.at("what").get<std::string>();
                failure.message = f.at("message").get<std::string>();
                failure.severity =
                    f.value("severity", "") == "warning" ? Severity::Warning : Severity::Error;
                const std::string kind = f.at("kind").get<std::string>();
                for (FailureKind k : kinds) {
                    if (kind == failureKindName(k)) {
                        failure.kind = k;
                    }
                }
                if (failure.kind == FailureKind::Rule) {
                    const auto rule = ruleNamed(f.at("rule").get<std::string>());
                    // A rule name unknown to this side drops the record; the continue goes on with
                    // the next line.
                    if (!rule) {
                        continue;
                    }
                    failure.rule = *rule;
                }
                records.failures.push_back(std::move(failure));
            } else if (record.contains("note")) {
                records.notes.push_back(record["note"].get<std::string>());
            } else if (record.contains("slow")) {
                const json& s = record["slow"];
                records.slowest.push_back({s.at("micros").get<std::int64_t>(),
                                           s.at("event").get<std::int64_t>(),
                                           s.at("what").get<std::string>()});
            } else if (record.contains("skip")) {
                records.skipped = record["skip"].get<std::string>();
            } else if (record.contains("end")) {
                records.ended = true;
            }
        } catch (const json::exception&) {
            // A record of another shape is no record.
        }
    }
    return records;
}

} // namespace panelhost::validate
