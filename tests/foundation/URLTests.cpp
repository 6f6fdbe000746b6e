#include <gtest/gtest.h>

#include <string>

#include "foundation/containers/NArray.h"
#include "foundation/containers/NDictionary.h"
#include "foundation/NLogger.h"
#include "foundation/containers/NNumber.h"
#include "foundation/text/NString.h"
#include "foundation/containers/NURL.h"
#include "support/DebugCapture.h"
#include "support/LogCapture.h"

namespace {

NRef<NString> S(const char* text) {
    return NString::stringWithUTF8String(text);
}

int64_t portOf(NURL* url) {
    return url->port() ? url->port()->longLongValue() : -1;
}

std::string value(NDictionary* d, const char* key) {
    return utf8(d->stringForKey(S(key)));
}

TEST(URL, ParsesEveryComponentAndComposesTheSameText) {
    NRef<NURL> url = NURL::URLWithString(S("vnc://alice:s3cret@192.168.1.20:5901/desk?a=1#frag"));
    ASSERT_NE(url, nullptr);
    EXPECT_EQ(utf8(url->scheme()), "vnc");
    EXPECT_EQ(utf8(url->user()), "alice");
    EXPECT_EQ(utf8(url->password()), "s3cret");
    EXPECT_EQ(utf8(url->host()), "192.168.1.20");
    EXPECT_EQ(portOf(url), 5901);
    EXPECT_EQ(utf8(url->path()), "/desk");
    EXPECT_EQ(utf8(url->query()), "a=1");
    EXPECT_EQ(utf8(url->fragment()), "frag");
    EXPECT_EQ(utf8(url->absoluteString()), "vnc://alice:s3cret@192.168.1.20:5901/desk?a=1#frag");
    EXPECT_EQ(utf8(url->pathAndQuery()), "/desk?a=1#frag");
}

TEST(URL, DefaultPorts) {
    struct Case {
        const char* text;
        int64_t port;
        const char* composed;
    } cases[] = {
        {"vnc://host", 5900, "vnc://host"},
        {"vnc://host:5900", 5900, "vnc://host"},
        {"http://host/", 80, "http://host/"},
        {"ws://host", 80, "ws://host"},
        {"https://host:443/x", 443, "https://host/x"},
        {"wss://host", 443, "wss://host"},
        {"ssh://host", 22, "ssh://host"},
        {"rdp://host:3390", 3390, "rdp://host:3390"},
        {"HTTP://host", -1, "HTTP://host"},  // the scheme must match exactly
        {"ftp://host", -1, "ftp://host"},
        {"ftp://host:21", 21, "ftp://host:21"},
        {"http://host:0", 0, "http://host:0"},
        {"http://host:65535", 65535, "http://host:65535"},
    };
    for (const Case& c : cases) {
        NRef<NURL> url = NURL::URLWithString(S(c.text));
        ASSERT_NE(url, nullptr) << c.text;
        EXPECT_EQ(portOf(url), c.port) << c.text;
        EXPECT_EQ(utf8(url->absoluteString()), c.composed) << c.text;
    }
    EXPECT_TRUE(NURL::URLWithString(S("vnc://h"))->isEqual(NURL::URLWithString(S("vnc://h:5900"))));
    EXPECT_EQ(NURL::URLWithString(S("vnc://h"))->hash(), NURL::URLWithString(S("vnc://h:5900"))->hash());
    EXPECT_EQ(NURL::defaultPortForScheme(S("rdp"))->intValue(), 3389);
    EXPECT_EQ(NURL::defaultPortForScheme(S("gopher")), nullptr);
}

TEST(URL, IPv6HostsKeepTheirBrackets) {
    NRef<NURL> url = NURL::URLWithString(S("https://[::1]:8443/api"));
    ASSERT_NE(url, nullptr);
    EXPECT_EQ(utf8(url->host()), "[::1]");
    EXPECT_EQ(portOf(url), 8443);
    EXPECT_EQ(utf8(url->absoluteString()), "https://[::1]:8443/api");
    NRef<NURL> plain = NURL::URLWithString(S("https://[fe80::1%25eth0]"));
    ASSERT_NE(plain, nullptr);
    EXPECT_EQ(utf8(plain->host()), "[fe80::1%25eth0]");
    EXPECT_EQ(portOf(plain), 443);
    // Built from a bare address, the written text brackets it.
    NRef<NURL> built = NURL::URLWithComponents(S("http"), S("::1"), NNumber::numberWithInt(8080), S("/x"),
                                               nullptr, nullptr, nullptr);
    EXPECT_EQ(utf8(built->absoluteString()), "http://[::1]:8080/x");
    EXPECT_EQ(utf8(NURL::URLWithString(built->absoluteString())->host()), "[::1]");
}

TEST(URL, RefusedTexts) {
    LogCapture log;
    EXPECT_EQ(NURL::URLWithString(S("vnc:/host")), nullptr);
    EXPECT_NE(log.text().find("notimpl"), std::string::npos) << log.text();
    const char* refused[] = {
        "vnc:host",          "no scheme here",   "http:",
        "http://host:80a",   "http://host:",     "https://[::1:8443",
        "http://host:65536", "http://host:-1",   "http://host:99999999999999999999",
        "http://[::1]x",     "http://[::1]8080", "http://host/a%zz",
        "http://host/%C3",
    };
    for (const char* text : refused) EXPECT_EQ(NURL::URLWithString(S(text)), nullptr) << text;
    EXPECT_EQ(NURL::URLWithString(nullptr), nullptr);
    EXPECT_EQ(NURL::URLWithComponents(S("http"), S("h"), NNumber::numberWithInt(70000), nullptr, nullptr,
                                      nullptr, nullptr),
              nullptr);
    EXPECT_EQ(NURL::URLWithComponents(S("http"), S("h"), NNumber::numberWithInt(-1), nullptr, nullptr,
                                      nullptr, nullptr),
              nullptr);
}

TEST(URL, PathsAreDecodedAndEscapedAgain) {
    NRef<NURL> url = NURL::URLWithString(S("http://h/a%20b/c+d/%25%3F%23/%C3%A9"));
    ASSERT_NE(url, nullptr);
    EXPECT_EQ(utf8(url->path()), "/a b/c+d/%?#/\xC3\xA9");  // "+" stays a plus sign in a path
    EXPECT_EQ(utf8(url->absoluteString()), "http://h/a%20b/c+d/%25%3F%23/%C3%A9");

    NRef<NURL> built = NURL::URLWithComponents(S("http"), S("h"), nullptr, S("/50% off?#now here"), S("q=1"),
                                               nullptr, nullptr);
    ASSERT_NE(built, nullptr);
    NRef<NString> text = built->absoluteString();
    EXPECT_EQ(utf8(text), "http://h/50%25%20off%3F%23now%20here?q=1");
    NRef<NURL> copy = ncast<NURL>(built->copy());
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(utf8(copy->path()), "/50% off?#now here");
    EXPECT_EQ(utf8(copy->query()), "q=1");
    EXPECT_TRUE(copy->isEqual(built));
    EXPECT_EQ(copy->hash(), built->hash());
    EXPECT_EQ(built->mutableCopy(), nullptr);
}

TEST(URL, PathAndQueryForms) {
    EXPECT_EQ(utf8(NURL::URLWithString(S("http://h"))->pathAndQuery()), "/");
    EXPECT_EQ(utf8(NURL::URLWithString(S("http://h"))->path()), "");
    EXPECT_EQ(utf8(NURL::URLWithString(S("http://h?x=1"))->pathAndQuery()), "/?x=1");
    EXPECT_EQ(utf8(NURL::URLWithString(S("http://h/p?x=1#y"))->pathAndQuery()), "/p?x=1#y");
    // The first "#" starts the fragment, the first "?" before it the query.
    NRef<NURL> url = NURL::URLWithString(S("http://h/cb?next=http://x/?y=1#top?#z"));
    ASSERT_NE(url, nullptr);
    EXPECT_EQ(utf8(url->path()), "/cb");
    EXPECT_EQ(utf8(url->query()), "next=http://x/?y=1");
    EXPECT_EQ(utf8(url->fragment()), "top?#z");
    EXPECT_EQ(utf8(url->absoluteString()), "http://h/cb?next=http://x/?y=1#top?#z");
    EXPECT_EQ(value(url->queryParameters(), "next"), "http://x/?y=1");
}

TEST(URL, DescriptionHidesThePassword) {
    NRef<NURL> url = NURL::URLWithString(S("ssh://root:hunter2@host:2222/"));
    ASSERT_NE(url, nullptr);
    EXPECT_EQ(utf8(url->description()), "<url: ssh://root:<REDACTED>@host:2222/>");
    // A log line that prints the URL with %N shows the same.
    NRef<NString> line = NString::stringWithCFormat("connecting to [%N].", url.get());
    EXPECT_EQ(utf8(line).find("hunter2"), std::string::npos);
    EXPECT_EQ(utf8(url->absoluteString()), "ssh://root:hunter2@host:2222/");
    EXPECT_EQ(utf8(NURL::URLWithString(S("ssh://root@host"))->description()), "<url: ssh://root@host>");
}

TEST(URL, QueryParameters) {
    NRef<NMutableDictionary> d = NURL::dictionaryWithQueryString(S("a=1&b=x+y&c&d=%C3%A9%26&e=&a=2"));
    EXPECT_EQ(d->count(), 4u);
    EXPECT_EQ(value(d, "a"), "2");  // a later key replaces an earlier one
    EXPECT_EQ(value(d, "b"), "x y");
    EXPECT_EQ(d->objectForKey(S("c")), nullptr);
    EXPECT_EQ(value(d, "d"), "\xC3\xA9&");
    EXPECT_EQ(value(d, "e"), "");
    EXPECT_EQ(NURL::dictionaryWithQueryString(S("x=%zz&y=1"))->count(), 1u);
    EXPECT_EQ(NURL::dictionaryWithQueryString(nullptr)->count(), 0u);

    NRef<NURL> url = NURL::URLWithString(S("quendal://connect?a=1&host=h#a=2&token=t"));
    ASSERT_NE(url, nullptr);
    NRef<NDictionary> parameters = url->queryParameters();
    ASSERT_NE(parameters, nullptr);
    EXPECT_EQ(value(parameters, "a"), "2");  // the fragment wins
    EXPECT_EQ(value(parameters, "host"), "h");
    EXPECT_EQ(value(parameters, "token"), "t");
    EXPECT_EQ(value(NURL::URLWithString(S("x://h#k=v"))->queryParameters(), "k"), "v");
    EXPECT_EQ(NURL::URLWithString(S("x://h/p"))->queryParameters(), nullptr);
}

TEST(URL, QueryTextFromADictionary) {
    NRef<NMutableDictionary> d = NMutableDictionary::dictionary();
    d->setObjectForKey(S("x y&z"), S("k 1"));
    NRef<NMutableString> text = NURL::queryStringWithDictionary(d);
    EXPECT_EQ(utf8(text), "k+1=x+y%26z");
    d->setObjectForKey(S(""), S("empty"));
    d->setObjectForKey(NNumber::numberWithInt(3), S("n"));
    text = NURL::queryStringWithDictionary(d);
    // Every key once, in the dictionary's order; keys whose value is empty or no string stand alone.
    NRef<NMutableDictionary> back = NURL::dictionaryWithQueryString(text);
    EXPECT_EQ(value(back, "k 1"), "x y&z");
    NRef<NMutableArray> pieces = text->componentsSeparatedByString(S("&"));
    EXPECT_EQ(pieces->count(), 3u);
    EXPECT_TRUE(pieces->containsObject(S("empty")));
    EXPECT_TRUE(pieces->containsObject(S("n")));
    EXPECT_EQ(utf8(NURL::queryStringWithDictionary(nullptr)), "");
}

TEST(URL, EqualityAndComponentsAsGiven) {
    NRef<NURL> a = NURL::URLWithString(S("http://u@h/p?q"));
    NRef<NURL> b = NURL::URLWithComponents(S("http"), S("h"), NNumber::numberWithInt(80), S("/p"), S("q"),
                                           S("u"), nullptr);
    EXPECT_TRUE(a->isEqual(b));
    EXPECT_EQ(a->hash(), b->hash());
    EXPECT_FALSE(a->isEqual(S("http://u@h/p?q")));
    EXPECT_FALSE(a->isEqual(nullptr));
    EXPECT_EQ(b->fragment(), nullptr);
    NRef<NURL> bare = NURL::URLWithComponents(S("http"), S("h"), nullptr, nullptr, nullptr, nullptr, nullptr);
    EXPECT_EQ(utf8(bare->absoluteString()), "http://h");
    EXPECT_TRUE(bare->isEqual(NURL::URLWithString(S("http://h"))));
    EXPECT_EQ(bare->hash(), NURL::URLWithString(S("http://h"))->hash());
}

}  // namespace
