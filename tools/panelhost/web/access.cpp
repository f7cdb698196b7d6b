/*
 * Decides whether a web request may be served, from the texts of its headers and nothing else. The
 * Host and Origin texts are parsed into an Authority whose address literals are in canonical form,
 * so the later checks are plain string comparisons. The policy's own addresses and names must
 * therefore be canonical and lower case too. Host is judged before Origin, because an origin
 * counts as right when it equals the Host already accepted. The token check is separate from that
 * judgement, and a caller needs both results. Nothing here keeps state between calls.
 */
#include "access.h"

#include <algorithm>
#include <cctype>
#include <charconv>

#include <boost/asio/ip/address.hpp>

#include "access_token.h"

namespace panelhost::web {
namespace {

namespace ip = boost::asio::ip;

std::string lowerCase(std::string_view s) {
    std::string out(s);
    std::transform(out.begin(), out.end(), out.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return out;
}

// A DNS name as a browser would send it: letters, digits, '-' and '.', not starting with '.'.
bool plainName(std::string_view s) {
    // The empty case matters to parseHostHeader: a text such as ":8080" leaves no name before its
    // colon and is refused here.
    if (s.empty() || s.size() > 253 || s.front() == '.' || s.front() == '-') {
        return false;
    }
    return std::all_of(s.begin(), s.end(),
                       [](unsigned char c) { return std::isalnum(c) || c == '-' || c == '.'; });
}

// A decimal of digits only, within [low, high].
std::optional<int> decimal(std::string_view s, int low, int high) {
    int value = 0;
    const char* end = s.data() + s.size();
    // from_chars would accept a leading minus sign, so the first character must be a digit. Five
    // characters at most keep the value at 99999 or below, well inside an int.
    if (s.empty() || s.size() > 5 || !std::isdigit(static_cast<unsigned char>(s.front()))) {
        return std::nullopt;
    }
    const auto [at, ec] = std::from_chars(s.data(), end, value);
    // from_chars stops quietly at the first character that is no digit, so "80a" parses as 80 and
    // is refused only because at falls short of end.
    if (ec != std::errc() || at != end || value < low || value > high) {
        return std::nullopt;
    }
    return value;
}

std::optional<int> parsePort(std::string_view s) {
    return decimal(s, 1, 65535);
}

// Four decimals of 0 to 255 and nothing else; the system's parsers take more on some platforms.
std::optional<std::string> canonicalV4(std::string_view s) {
    std::string_view rest = s;
    for (int part = 0; part < 4; ++part) {
        const auto dot = rest.find('.');
        const std::string_view digits = rest.substr(0, dot);
        // A dot must follow the first three parts and none the fourth: "1.2.3" fails at its third
        // part, "1.2.3.4.5" at its fourth. A leading zero is refused because some parsers read
        // "010" as octal 8.
        if ((part < 3) != (dot != std::string_view::npos) || !decimal(digits, 0, 255) ||
            digits.size() > 3 || (digits.size() > 1 && digits.front() == '0')) {
            return std::nullopt;
        }
        rest = part < 3 ? rest.substr(dot + 1) : std::string_view();
    }
    boost::system::error_code ec;
    const auto a = ip::make_address_v4(std::string(s), ec);
    if (ec) {
        return std::nullopt;
    }
    return a.to_string();
}

std::optional<std::string> canonicalV6(std::string_view s) {
    if (s.empty() || s.find_first_not_of("0123456789abcdefABCDEF:.") != std::string_view::npos) {
        return std::nullopt; // no scope ids, no blanks
    }
    boost::system::error_code ec;
    const auto a = ip::make_address_v6(std::string(s), ec);
    if (ec) {
        return std::nullopt;
    }
    if (a.is_v4_mapped()) {
        return ip::make_address_v4(ip::v4_mapped, a).to_string();
    }
    return a.to_string();
}

bool hostAllowed(const AccessPolicy& policy, const Authority& host,
                 const std::string& localAddress) {
    // A Host without a written port carries 80, so it passes only where the server listens on port
    // 80.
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
    if (auto v4 = canonicalV4(text)) {
        return v4;
    }
    return canonicalV6(text);
}

// Takes "[::1]:8080" to host "::1", port 8080, literal. A colon with no digits after it is refused
// in both branches, so an empty port further down means that none was written.
std::optional<Authority> parseHostHeader(std::string_view text) {
    Authority a;
    std::string_view port;
    if (!text.empty() && text.front() == '[') {
        const auto close = text.find(']');
        if (close == std::string_view::npos) {
            return std::nullopt;
        }
        auto v6 = canonicalV6(text.substr(1, close - 1));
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
        // The split is at the first colon, which is what refuses IPv6 without brackets: "::1"
        // leaves an empty name, and "fe80::1" leaves the port ":1".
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
        // "127.1" is no dotted quad and stays a name here, so hostAllowed takes it neither for
        // loopback nor for an address.
        if (auto v4 = canonicalV4(name)) {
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
    // "null" is shorter than the scheme and ends here. A path is refused later, since '/' is in no
    // plain name.
    if (text.size() <= scheme.size() || lowerCase(text.substr(0, scheme.size())) != scheme) {
        return std::nullopt;
    }
    return parseHostHeader(text.substr(scheme.size()));
}

bool isLoopbackHost(const std::string& host) {
    if (host == "localhost" || host == "::1") {
        return true;
    }
    // The prefix is tested on the canonical quad, not on the text given, so a name like
    // "127.example" does not pass as loopback.
    auto v4 = canonicalV4(host);
    return v4 && v4->rfind("127.", 0) == 0;
}

// The result is a view into header and lives no longer than it. One blank is taken off after the
// scheme; further blanks count as part of the token.
std::string_view bearerToken(std::string_view header) {
    constexpr std::string_view scheme = "bearer ";
    if (header.size() <= scheme.size() || lowerCase(header.substr(0, scheme.size())) != scheme) {
        return {};
    }
    return header.substr(scheme.size());
}

namespace {

// The comma-separated names of a Sec-WebSocket-Protocol header, blanks around them taken off.
template <class Visit> void eachProtocol(std::string_view header, Visit visit) {
    while (!header.empty()) {
        const auto comma = header.find(',');
        std::string_view name = header.substr(0, comma);
        while (!name.empty() && (name.front() == ' ' || name.front() == '\t')) {
            name.remove_prefix(1);
        }
        while (!name.empty() && (name.back() == ' ' || name.back() == '\t')) {
            name.remove_suffix(1);
        }
        // Empty names are skipped, so "a,,b" visits "a" and "b".
        if (!name.empty()) {
            visit(name);
        }
        if (comma == std::string_view::npos) {
            break;
        }
        header.remove_prefix(comma + 1);
    }
}

constexpr std::string_view protocolTokenPrefix = "token.";

} // namespace

bool offersProtocol(std::string_view header, std::string_view protocol) {
    bool found = false;
    eachProtocol(header, [&](std::string_view name) { found = found || name == protocol; });
    return found;
}

// The views point into header. A bare "token." yields an empty token, which still counts as one
// shown.
std::vector<std::string_view> protocolTokens(std::string_view header) {
    std::vector<std::string_view> tokens;
    eachProtocol(header, [&](std::string_view name) {
        if (name.substr(0, protocolTokenPrefix.size()) == protocolTokenPrefix) {
            tokens.push_back(name.substr(protocolTokenPrefix.size()));
        }
    });
    return tokens;
}

bool ownPath(std::string_view path) {
    // The size test keeps path[1] from being read for the path "/".
    return !path.empty() && path.front() == '/' && (path.size() < 2 || path[1] != '/') &&
           path.find('\\') == std::string_view::npos;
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
    return Access::Granted;
}

TokenShown tokenShown(const AccessPolicy& policy, const RequestFacts& request) {
    if (policy.token.empty()) {
        return TokenShown::NotNeeded;
    }
    // An Authorization header of another scheme counts as a token shown: bearerToken returns empty
    // for it, and the result is Wrong, not None.
    const bool inHeader = !request.authorization.empty();
    const auto inProtocols = protocolTokens(request.protocols);
    if (!inHeader && !request.hasQueryToken && inProtocols.empty()) {
        return TokenShown::None;
    }
    // Every token the request names must be the one: a wrong one anywhere is refused.
    const bool headerRight =
        !inHeader || sameToken(bearerToken(request.authorization), policy.token);
    // The flag decides, not the text, so a query with an empty token is judged as a wrong one.
    const bool queryRight = !request.hasQueryToken || sameToken(request.queryToken, policy.token);
    const bool protocolsRight =
        std::all_of(inProtocols.begin(), inProtocols.end(),
                    [&](std::string_view t) { return sameToken(t, policy.token); });
    return headerRight && queryRight && protocolsRight ? TokenShown::Right : TokenShown::Wrong;
}

bool foreignFetch(const RequestFacts& request) {
    // A missing header gives an empty text and is not foreign; neither are "same-origin" and
    // "none".
    const std::string site = lowerCase(request.fetchSite);
    return site == "cross-site" || site == "same-site";
}

} // namespace panelhost::web
