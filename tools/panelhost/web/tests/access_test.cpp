// Who may use the web view: Host and Origin judged by parsing (DNS rebinding, look-alike names,
// ports), the access token, the paths answered at all and fetches of other sites.
#include "access.h"

#include <gtest/gtest.h>

#include "access_token.h"
#include "request_target.h"

namespace panelhost::web {
namespace {

// For a refused header only the null host counts; the port and literal of such a row are fillers
// that the loop does not look at.
struct HostCase {
    const char* header;
    const char* host; // nullptr: refused as malformed
    int port;
    bool literal;
};

TEST(Access, HostHeadersAreParsedNotMatched) {
    const HostCase cases[] = {
        {"127.0.0.1:8080", "127.0.0.1", 8080, true},
        {"LOCALHOST:8080", "localhost", 8080, false},
        {"[::1]:9000", "::1", 9000, true},
        {"[0:0:0:0:0:0:0:1]", "::1", 80, true},
        {"[::ffff:127.0.0.1]:80", "127.0.0.1", 80, true},
        {"127.evil.example:8080", "127.evil.example", 8080, false},
        {"127.0.0.1.evil.example", "127.0.0.1.evil.example", 80, false},
        {"127.1:8080", "127.1", 8080, false}, // no shorthand address: a name, so never loopback
        {"127.0.0.01:8080", "127.0.0.01", 8080, false},
        {"0x7f.0.0.1:80", "0x7f.0.0.1", 80, false},
        {"", nullptr, 0, false},
        {"::1:8080", nullptr, 0, false},
        {"[::1", nullptr, 0, false},
        {"[::1]8080", nullptr, 0, false},
        {"127.0.0.1:", nullptr, 0, false},
        {"127.0.0.1:0", nullptr, 0, false},
        {"127.0.0.1:65536", nullptr, 0, false},
        {"127.0.0.1:80:80", nullptr, 0, false},
        {"user@127.0.0.1", nullptr, 0, false},
        {"127.0.0.1/x", nullptr, 0, false},
        {"127.0.0.1 :80", nullptr, 0, false},
        {".localhost", nullptr, 0, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.header);
        auto a = parseHostHeader(c.header);
        // A refused row ends here, since there is no parsed value to compare.
        if (!c.host) {
            EXPECT_FALSE(a);
            continue;
        }
        // ASSERT rather than EXPECT: the lines below dereference the result, so an empty one has
        // to end the test.
        ASSERT_TRUE(a);
        EXPECT_EQ(a->host, c.host);
        EXPECT_EQ(a->port, c.port);
        EXPECT_EQ(a->literal, c.literal);
    }
}

TEST(Access, LoopbackIsTheRangeTheAddressAndTheNameOnly) {
    for (const char* yes : {"127.0.0.1", "127.255.0.9", "::1", "localhost"}) {
        EXPECT_TRUE(isLoopbackHost(yes)) << yes;
    }
    for (const char* no : {"127.evil.example", "127.0.0.1.evil.example", "128.0.0.1", "::2",
                           "localhost.evil.example", "0.0.0.0", "10.0.0.1", ""}) {
        EXPECT_FALSE(isLoopbackHost(no)) << no;
    }
}

// An empty origin stands for a request without one. The text "null" is different: browsers send it
// for an origin they will not name, and it is expected to be refused.
struct JudgeCase {
    const char* name;
    const char* host;
    const char* origin;
    const char* local; // the address the connection came in on
    Access expected;
};

// N is deduced from the table, so rows can be added without a count to keep in step. Only the
// host, origin and local address are set; the other facts keep their defaults.
template <std::size_t N>
void expectJudged(const AccessPolicy& policy, const JudgeCase (&cases)[N]) {
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        RequestFacts facts;
        facts.host = c.host;
        facts.origin = c.origin;
        facts.localAddress = c.local;
        EXPECT_EQ(judge(policy, facts), c.expected);
    }
}

TEST(Access, OnLoopbackHostAndOriginMustBeLoopbackWithThePort) {
    AccessPolicy policy;
    policy.port = 8080;
    policy.boundAddress = "127.0.0.1";
    const JudgeCase cases[] = {
        {"plain", "127.0.0.1:8080", "", "127.0.0.1", Access::Granted},
        {"by name", "localhost:8080", "http://localhost:8080", "127.0.0.1", Access::Granted},
        {"same origin", "127.0.0.1:8080", "http://127.0.0.1:8080", "127.0.0.1", Access::Granted},
        {"rebinding name", "127.evil.example:8080", "", "127.0.0.1", Access::WrongHost},
        {"rebinding origin", "127.0.0.1:8080", "http://127.0.0.1.evil.example:8080", "127.0.0.1",
         Access::WrongOrigin},
        {"other port in Host", "127.0.0.1:9090", "", "127.0.0.1", Access::WrongHost},
        {"no port in Host", "127.0.0.1", "", "127.0.0.1", Access::WrongHost},
        {"other port in Origin", "127.0.0.1:8080", "http://127.0.0.1:9090", "127.0.0.1",
         Access::WrongOrigin},
        {"other loopback origin", "127.0.0.1:8080", "http://localhost:8080", "127.0.0.1",
         Access::WrongOrigin},
        {"https origin", "127.0.0.1:8080", "https://127.0.0.1:8080", "127.0.0.1",
         Access::WrongOrigin},
        {"null origin", "127.0.0.1:8080", "null", "127.0.0.1", Access::WrongOrigin},
        {"foreign host", "example.invalid:8080", "", "127.0.0.1", Access::WrongHost},
        {"no host", "", "", "127.0.0.1", Access::WrongHost},
    };
    expectJudged(policy, cases);
}

TEST(Access, OffLoopbackTheBoundAddressAndAllowedNames) {
    AccessPolicy policy;
    policy.port = 8080;
    policy.boundAddress = "0.0.0.0";
    policy.allowedHosts = {"panel.studio.example"};
    const JudgeCase cases[] = {
        {"the address it came in on", "192.0.2.7:8080", "", "192.0.2.7", Access::Granted},
        {"allowed name", "Panel.Studio.Example:8080", "http://panel.studio.example:8080",
         "192.0.2.7", Access::Granted},
        {"loopback, on loopback", "localhost:8080", "", "127.0.0.1", Access::Granted},
        {"loopback name, not on loopback", "localhost:8080", "", "192.0.2.7", Access::WrongHost},
        {"foreign host", "evil.example:8080", "", "192.0.2.7", Access::WrongHost},
        {"foreign origin", "192.0.2.7:8080", "http://evil.example", "192.0.2.7",
         Access::WrongOrigin},
        {"another address of the machine", "198.51.100.1:8080", "", "192.0.2.7", Access::WrongHost},
    };
    expectJudged(policy, cases);
}

// A token can come in the Authorization header, the query or the stream's protocols, and one wrong
// token outweighs a right one elsewhere. A token that is named but empty is Wrong; None is left
// for requests that name no token at all.
TEST(Access, EveryTokenARequestNamesMustBeTheToken) {
    AccessPolicy policy;
    policy.token = "abc123";
    struct Case {
        const char* name;
        const char* authorization;
        const char* query;     // nullptr: no token parameter
        const char* protocols; // the stream's Sec-WebSocket-Protocol
        TokenShown expected;
    };
    const Case cases[] = {
        {"bearer", "Bearer abc123", nullptr, "", TokenShown::Right},
        {"bearer in any case", "bEARER abc123", nullptr, "", TokenShown::Right},
        {"query", "", "abc123", "", TokenShown::Right},
        {"both", "Bearer abc123", "abc123", "", TokenShown::Right},
        {"stream protocols", "", nullptr, "panelhost, token.abc123", TokenShown::Right},
        {"none", "", nullptr, "", TokenShown::None},
        {"the stream's protocol alone", "", nullptr, "panelhost", TokenShown::None},
        {"wrong bearer", "Bearer abc124", nullptr, "", TokenShown::Wrong},
        {"shorter", "Bearer abc12", nullptr, "", TokenShown::Wrong},
        {"other scheme", "Basic abc123", nullptr, "", TokenShown::Wrong},
        {"empty query", "", "", "", TokenShown::Wrong},
        {"wrong protocol token", "", nullptr, "panelhost,token.abc124", TokenShown::Wrong},
        {"empty protocol token", "", nullptr, "token.", TokenShown::Wrong},
        // A right header does not excuse a wrong token in the address.
        {"right bearer, wrong query", "Bearer abc123", "abc1234", "", TokenShown::Wrong},
        {"right protocol token, wrong second", "", nullptr, "token.abc123, token.x",
         TokenShown::Wrong},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        RequestFacts facts;
        facts.authorization = c.authorization;
        // Keeps an empty token parameter apart from an absent one: the first is expected to be
        // Wrong, the second None.
        facts.hasQueryToken = c.query != nullptr;
        facts.queryToken = c.query ? c.query : "";
        facts.protocols = c.protocols;
        EXPECT_EQ(tokenShown(policy, facts), c.expected);
    }
    // A policy left at its defaults asks for no token, so a request that shows none gets NotNeeded
    // and not None.
    RequestFacts none;
    EXPECT_EQ(tokenShown(AccessPolicy{}, none), TokenShown::NotNeeded);
    // The answer to a page's upgrade names the page's protocol only where the page offered it.
    EXPECT_TRUE(offersProtocol("token.abc123, panelhost", streamProtocol));
    // Whole entries have to match: one here is longer than the name, the other only ends with it.
    EXPECT_FALSE(offersProtocol("panelhostx, token.panelhost", streamProtocol));
}

// Browsers read a target that starts with two slashes as another host, and treat a backslash like
// a slash. Hence a path needs a single leading slash and no backslash anywhere, while a double
// slash further in, as in /a//b, is harmless.
TEST(Access, OwnPathsAndForeignFetches) {
    for (const char* yes : {"/", "/app.js", "/api/history.csv", "/a//b"}) {
        EXPECT_TRUE(ownPath(yes)) << yes;
    }
    for (const char* no : {"//evil.example/", "///x", "/\\evil.example", "/a\\b", "", "x"}) {
        EXPECT_FALSE(ownPath(no)) << no;
    }
    // same-site counts as foreign too, since it covers other hosts and ports of the same site. The
    // value is compared without regard to case.
    for (const char* site : {"cross-site", "same-site", "Cross-Site"}) {
        RequestFacts f;
        f.fetchSite = site;
        EXPECT_TRUE(foreignFetch(f)) << site;
    }
    // Browsers send none for a navigation the user began, such as a typed address; the empty value
    // is a client that sends no such header.
    for (const char* site : {"same-origin", "none", ""}) {
        RequestFacts f;
        f.fetchSite = site;
        EXPECT_FALSE(foreignFetch(f)) << site;
    }
}

TEST(Access, TokensAreRandomAndComparedWhole) {
    auto a = makeAccessToken(), b = makeAccessToken();
    // Both are checked before either is dereferenced below.
    ASSERT_TRUE(a && b);
    EXPECT_EQ(a->size(), 64u);
    EXPECT_EQ(a->find_first_not_of("0123456789abcdef"), std::string::npos);
    EXPECT_NE(*a, *b);
    EXPECT_TRUE(sameToken(*a, *a));
    // One character short and one too many: a common prefix is not enough in either direction.
    EXPECT_FALSE(sameToken(a->substr(0, 63), *a));
    EXPECT_FALSE(sameToken(*a + "0", *a));
    // Two empty strings are equal as text but not as tokens, so an empty token is matched by
    // nothing.
    EXPECT_FALSE(sameToken("", ""));
}

// Of the two words parameters the first stays, so the result is "IW TP" and not "later". flag has
// no equals sign and still counts as present.
TEST(Access, TargetsSplitIntoPathAndDecodedParameters) {
    auto t = parseTarget("/api/traffic?words=IW%20TP&limit=5&words=later&flag");
    ASSERT_TRUE(t);
    EXPECT_EQ(t->path, "/api/traffic");
    EXPECT_EQ(t->param("words"), "IW TP");
    EXPECT_EQ(t->param("limit"), "5");
    EXPECT_TRUE(t->has("flag"));
    // An escape cut short, one with digits that are not hexadecimal and an absolute URL each
    // refuse the whole target, not just the parameter concerned.
    EXPECT_FALSE(parseTarget("/x?a=%4"));
    EXPECT_FALSE(parseTarget("/x?a=%zz"));
    EXPECT_FALSE(parseTarget("http://other/x"));
}

} // namespace
} // namespace panelhost::web
