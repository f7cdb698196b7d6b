// The path and query of a request target ("/api/traffic?words=IW%20TP&limit=5").
#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace panelhost::web {

struct RequestTarget {
    std::string path;                          // as sent, not decoded: routes are plain words
    std::map<std::string, std::string> params; // decoded; the first of repeated names counts

    std::string param(const std::string& name) const;
    bool has(const std::string& name) const { return params.count(name) > 0; }
};

// Nothing for a target that is no origin-form path or has a malformed escape.
std::optional<RequestTarget> parseTarget(std::string_view target);

} // namespace panelhost::web
