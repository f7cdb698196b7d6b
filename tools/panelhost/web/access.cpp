#include "access.h"

#include <arpa/inet.h>

#include <algorithm>
#include <cctype>
#include <cstring>

#include "access_token.h"

namespace panelhost::web {
namespace {

std::string lowerCase(std::string_view s) {
    std::string out(s);
    std::transform(out.begin(), out.end(), out.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return out;
}

// A DNS name as a browser would send it: letters, digits, '-' and '.', not starting with '.'.
bool plainName(std::string_view s) {
    if (s.empty() || s.size() > 253 || s.front() == '.' || s.front() == '-') {
        return false;
    }
    return std::all_of(s.begin(), s.end(),
                       [](unsigned char c) { return std::isalnum(c) || c == '-' || c == '.'; });
}

std::optional<int> parsePort(std::string_view s) {
    if (s.empty() || s.size() > 5 ||
        !std::all_of(s.begin(), s.end(), [](unsigned char c) { return std::isdigit(c); })) {
        return std::nullopt;
    }
    int port = 0;
    for (char c : s) {
        port = port * 10 + (c - '0');
    }
    if (port < 1 || port > 65535) {
        return std::nullopt;
    }
    return port;
}

std::optional<std::string> canonicalV4(const std::string& s) {
    in_addr a{};
    char out[INET_ADDRSTRLEN];
    // inet_pton takes the dotted quad only: no "127.1", no octal, no hex.
    if (inet_pton(AF_INET, s.c_str(), &a) != 1 || !inet_ntop(AF_INET, &a, out, sizeof out)) {
        return std::nullopt;
    }
    return std::string(out);
}

std::optional<std::string> canonicalV6(const std::string& s) {
    in6_addr a{};
    if (inet_pton(AF_INET6, s.c_str(), &a) != 1) {
        return std::nullopt;
    }
    if (IN6_IS_ADDR_V4MAPPED(&a)) {
        in_addr v4{};
        std::memcpy(&v4, a.s6_addr + 12, 4);
        char out[INET_ADDRSTRLEN];
        return inet_ntop(AF_INET, &v4, out, sizeof out) ? std::optional<std::string>(out)
                                                        : std::nullopt;
    }
    char out[INET6_ADDRSTRLEN];
    return inet_ntop(AF_INET6, &a, out, sizeof out) ? std::optional<std::string>(out)
                                                    : std::nullopt;
}

// One value of a Cookie header ("a=1; b=2").
std::string_view cookieValue(std::string_view header, std::string_view name) {
    while (!header.empty()) {
        const auto end = header.find(';');
        std::string_view pair = header.substr(0, end);
        header = end == std::string_view::npos ? std::string_view() : header.substr(end + 1);
        while (!pair.empty() && pair.front() == ' ') {
            pair.remove_prefix(1);
        }
        const auto eq = pair.find('=');
        if (eq != std::string_view::npos && pair.substr(0, eq) == name) {
            return pair.substr(eq + 1);
        }
    }
    return {};
}

std::string_view bearerToken(std::string_view header) {
    constexpr std::string_view scheme = "bearer ";
    if (header.size() <= scheme.size() || lowerCase(header.substr(0, scheme.size())) != scheme) {
        return {};
    }
    return header.substr(scheme.size());
}

bool hostAllowed(const AccessPolicy& policy, const Authority& host,
                 const std::string& localAddress) {
    if (host.port != policy.port) {
        return false;
    }
    // A loopback name cannot be rebound to another machine; it counts where the connection
    // itself came in on loopback.
    if (isLoopbackHost(host.host)) {
        return isLoopbackHost(localAddress);
    }
    if (host.literal) {
        return host.host == localAddress || host.host == policy.boundAddress;
    }
    return std::find(policy.allowedHosts.begin(), policy.allowedHosts.end(), host.host) !=
           policy.allowedHosts.end();
}

} // namespace

std::optional<std::string> canonicalAddress(std::string_view text) {
    const std::string s(text);
    if (auto v4 = canonicalV4(s)) {
        return v4;
    }
    return canonicalV6(s);
}

std::optional<Authority> parseHostHeader(std::string_view text) {
    Authority a;
    std::string_view port;
    if (!text.empty() && text.front() == '[') {
        const auto close = text.find(']');
        if (close == std::string_view::npos) {
            return std::nullopt;
        }
        auto v6 = canonicalV6(std::string(text.substr(1, close - 1)));
        if (!v6) {
            return std::nullopt;
        }
        a.host = *v6;
        a.literal = true;
        std::string_view rest = text.substr(close + 1);
        if (!rest.empty()) {
            if (rest.front() != ':') {
                return std::nullopt;
            }
            port = rest.substr(1);
            if (port.empty()) {
                return std::nullopt;
            }
        }
    } else {
        const auto colon = text.find(':');
        std::string_view name = text.substr(0, colon);
        if (colon != std::string_view::npos) {
            port = text.substr(colon + 1);
            if (port.empty()) {
                return std::nullopt;
            }
        }
        if (!plainName(name)) {
            return std::nullopt;
        }
        if (auto v4 = canonicalV4(std::string(name))) {
            a.host = *v4;
            a.literal = true;
        } else {
            a.host = lowerCase(name);
        }
    }
    if (!port.empty()) {
        auto p = parsePort(port);
        if (!p) {
            return std::nullopt;
        }
        a.port = *p;
    }
    return a;
}

std::optional<Authority> parseOrigin(std::string_view text) {
    constexpr std::string_view scheme = "http://";
    if (text.size() <= scheme.size() || lowerCase(text.substr(0, scheme.size())) != scheme) {
        return std::nullopt;
    }
    return parseHostHeader(text.substr(scheme.size()));
}

bool isLoopbackHost(const std::string& host) {
    if (host == "localhost" || host == "::1") {
        return true;
    }
    auto v4 = canonicalV4(host);
    return v4 && v4->rfind("127.", 0) == 0;
}

std::string tokenCookieName(int port) {
    return "panelhost_token_" + std::to_string(port);
}

Access judge(const AccessPolicy& policy, const RequestFacts& request) {
    auto host = parseHostHeader(request.host);
    if (!host || !hostAllowed(policy, *host, request.localAddress)) {
        return Access::WrongHost;
    }
    if (!request.origin.empty()) {
        auto origin = parseOrigin(request.origin);
        if (!origin || origin->host != host->host || origin->port != host->port) {
            return Access::WrongOrigin;
        }
    }
    if (policy.token.empty()) {
        return Access::Granted;
    }
    const std::string cookie = tokenCookieName(policy.port);
    if (sameToken(cookieValue(request.cookie, cookie), policy.token) ||
        sameToken(bearerToken(request.authorization), policy.token)) {
        return Access::Granted;
    }
    if (sameToken(request.queryToken, policy.token)) {
        return Access::GrantedByQuery;
    }
    return Access::NoToken;
}

} // namespace panelhost::web
