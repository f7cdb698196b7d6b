// Who may use the web view. A request is judged by the Host and Origin it names, parsed, never
// matched by prefix, and, where a token is required, by its access token.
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
// The canonical form of an address literal (IPv4-mapped IPv6 as IPv4), or nothing.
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
    std::string_view cookie;        // the Cookie header
    std::string_view authorization; // the Authorization header
    std::string_view queryToken;    // the token parameter of the query, percent-decoded
    std::string localAddress;       // canonical: the address the connection came in on
};

enum class Access {
    Granted,
    GrantedByQuery, // the token came in the query: set the cookie, and take it out of the address
    WrongHost,      // 403
    WrongOrigin,    // 403
    NoToken,        // 401
};

Access judge(const AccessPolicy& policy, const RequestFacts& request);

// The cookie that carries the token; one per port, so that two emulators on one machine do not
// take each other's.
std::string tokenCookieName(int port);

} // namespace panelhost::web
