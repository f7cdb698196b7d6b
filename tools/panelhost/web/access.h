// Who may use the web view. A request is judged by the Host and Origin it names, parsed, never
// matched by prefix, by where its fetch came from, and, where a token is required, by its access
// token.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace panelhost::web {

// A host and port as a Host header or an origin names them.
struct Authority {
    std::string host;     // lower case; an address literal in its canonical form, IPv6 unbracketed
    int port = 80;        // 80 where none is written
    bool literal = false; // an IPv4 or IPv6 address, not a name
};

// "HOST[:PORT]", as in a Host header. Nothing for anything else (user info, paths, blanks, a
// port out of range, an IPv6 address without brackets).
std::optional<Authority> parseHostHeader(std::string_view text);
// "http://HOST[:PORT]", as in an Origin header. Nothing for other schemes, "null" and paths.
std::optional<Authority> parseOrigin(std::string_view text);

// The address literals 127.0.0.0/8 and ::1 and the name "localhost"; nothing else.
bool isLoopbackHost(const std::string& host);
// The canonical form of an address literal (IPv4-mapped IPv6 as IPv4), or nothing. IPv4 only as
// a dotted quad of decimals: no "127.1", no octal, no hex.
std::optional<std::string> canonicalAddress(std::string_view text);

struct AccessPolicy {
    int port = 0;                          // the port the server listens on
    std::string boundAddress;              // canonical literal, "0.0.0.0" for every address
    std::vector<std::string> allowedHosts; // names given with --allow-host, lower case
    std::string token;                     // required when not empty
};

// What a request shows of itself.
struct RequestFacts {
    std::string_view host;          // the Host header
    std::string_view origin;        // the Origin header, empty if none
    std::string_view fetchSite;     // the Sec-Fetch-Site header, empty if none
    std::string_view authorization; // the Authorization header
    std::string_view queryToken;    // the token parameter of the query, percent-decoded
    bool hasQueryToken = false;     // the query names a token, right or wrong
    // The Sec-WebSocket-Protocol header of a stream's upgrade: a page's stream offers
    // "panelhost" and, where it holds the token, "token.TOKEN" (a browser's WebSocket can set no
    // other header).
    std::string_view protocols;
    std::string localAddress;       // canonical: the address the connection came in on
};

enum class Access {
    Granted,
    WrongHost,   // 403
    WrongOrigin, // 403
};

// Host and Origin.
Access judge(const AccessPolicy& policy, const RequestFacts& request);

enum class TokenShown {
    NotNeeded, // the policy asks for none
    Right,     // in the Authorization header, the query or the stream's protocols
    None,      // none given
    Wrong,     // one given, and it is not the token: refused whatever else is right
};

TokenShown tokenShown(const AccessPolicy& policy, const RequestFacts& request);

// A fetch made by a page of another origin, as the browser says (Sec-Fetch-Site "cross-site" or
// "same-site": a page on another port of this machine is same-site). Tools send no such header.
bool foreignFetch(const RequestFacts& request);

// A request path the server may answer at all: one '/' at its start, no backslash. Anything else
// ("//evil.example/", "/\evil") is 404, so that no answer can send a browser elsewhere.
bool ownPath(std::string_view path);

// The token of a text "Bearer TOKEN" (the scheme in any case), or empty.
std::string_view bearerToken(std::string_view header);

// The protocol a page's live stream offers, and names in the answer to its upgrade.
constexpr std::string_view streamProtocol = "panelhost";
// Whether a Sec-WebSocket-Protocol header offers protocol among its comma-separated names.
bool offersProtocol(std::string_view header, std::string_view protocol);
// The tokens a Sec-WebSocket-Protocol header names as "token.TOKEN", in order.
std::vector<std::string_view> protocolTokens(std::string_view header);

} // namespace panelhost::web
