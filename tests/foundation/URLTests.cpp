#include <gtest/gtest.h>

#include <string>

#include "foundation/NLogger.h"
#include "foundation/containers/NArray.h"
#include "foundation/containers/NDictionary.h"
#include "foundation/containers/NNumber.h"
#include "foundation/containers/NURL.h"
#include "foundation/text/NString.h"
#include "support/DebugCapture.h"
#include "support/LogCapture.h"
#include "support/TestText.h"

namespace {

int64_t portOf(NURL* url) {
    return url->port() ? url->port()->longLongValue() : -1;
}

std::string value(NDictionary* d, const char* key) {
    return utf8(d->stringForKey(S(key).get()).get());
}

TEST(URL, ParsesEveryComponentAndComposesTheSameText) {
    NRef<NURL> url = NURL::URLWithString(S("vnc://alice:s3cret@192.168.1.20:5901/desk?a=1#frag").get());
    ASSERT_NE(url, nullptr);
    EXPECT_EQ(utf8(url->scheme().get()), "vnc");
    EXPECT_EQ(utf8(url->user().get()), "alice");
    EXPECT_EQ(utf8(url->password().get()), "s3cret");
    EXPECT_EQ(utf8(url->host().get()), "192.168.1.20");
    EXPECT_EQ(portOf(url.get()), 5901);
    EXPECT_EQ(utf8(url->path().get()), "/desk");
    EXPECT_EQ(utf8(url->query().get()), "a=1");
    EXPECT_EQ(utf8(url->fragment().get()), "frag");
    EXPECT_EQ(utf8(url->absoluteString().get()), "vnc://alice:s3cret@192.168.1.20:5901/desk?a=1#frag");
    EXPECT_EQ(utf8(url->pathAndQuery().get()), "/desk?a=1#frag");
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
        NRef<NURL> url = NURL::URLWithString(S(c.text).get());
        ASSERT_NE(url, nullptr) << c.text;
        EXPECT_EQ(portOf(url.get()), c.port) << c.text;
        EXPECT_EQ(utf8(url->absoluteString().get()), c.composed) << c.text;
    }
    EXPECT_TRUE(
        NURL::URLWithString(S("vnc://h").get())->isEqual(NURL::URLWithString(S("vnc://h:5900").get()).get()));
    EXPECT_EQ(NURL::URLWithString(S("vnc://h").get())->hash(),
              NURL::URLWithString(S("vnc://h:5900").get())->hash());
    EXPECT_EQ(NURL::defaultPortForScheme(S("rdp").get())->intValue(), 3389);
    EXPECT_EQ(NURL::defaultPortForScheme(S("gopher").get()), nullptr);
}

TEST(URL, IPv6HostsKeepTheirBrackets) {
    NRef<NURL> url = NURL::URLWithString(S("https://[::1]:8443/api").get());
    ASSERT_NE(url, nullptr);
    EXPECT_EQ(utf8(url->host().get()), "[::1]");
    EXPECT_EQ(portOf(url.get()), 8443);
    EXPECT_EQ(utf8(url->absoluteString().get()), "https://[::1]:8443/api");
    NRef<NURL> plain = NURL::URLWithString(S("https://[fe80::1%25eth0]").get());
    ASSERT_NE(plain, nullptr);
    EXPECT_EQ(utf8(plain->host().get()), "[fe80::1%25eth0]");
    EXPECT_EQ(portOf(plain.get()), 443);
    // Built from a bare address, the written text brackets it.
    NRef<NURL> built =
        NURL::URLWithComponents(S("http").get(), S("::1").get(), NNumber::numberWithInt(8080).get(),
                                S("/x").get(), nullptr, nullptr, nullptr);
    EXPECT_EQ(utf8(built->absoluteString().get()), "http://[::1]:8080/x");
    EXPECT_EQ(utf8(NURL::URLWithString(built->absoluteString().get())->host().get()), "[::1]");
}

TEST(URL, RefusedTexts) {
    LogCapture log;
    EXPECT_EQ(NURL::URLWithString(S("vnc:/host").get()), nullptr);
    EXPECT_NE(log.text().find("notimpl"), std::string::npos) << log.text();
    const char* refused[] = {
        "vnc:host",
        "no scheme here",
        "http:",
        "http://host:80a",
        "http://host:",
        "https://[::1:8443",
        "http://host:65536",
        "http://host:-1",
        "http://host:99999999999999999999",
        "http://[::1]x",
        "http://[::1]8080",
        "http://host/a%zz",
        "http://host/%C3",
        // No scheme before the first ":" (a host name and a path; an empty or misspelt scheme).
        "www.example.com/a://b",
        "://host",
        "1http://host",
        "ht tp://host",
        "http%3A://host",
        // IPv6 addresses without brackets, whose last group would read as the port.
        "vnc://::1",
        "http://fe80::1/",
        "http://fe80::1:8080/x",
        "ssh://u@::1",
    };
    for (const char* text : refused) EXPECT_EQ(NURL::URLWithString(S(text).get()), nullptr) << text;
    EXPECT_EQ(NURL::URLWithString(nullptr), nullptr);
    EXPECT_EQ(NURL::URLWithComponents(S("http").get(), S("h").get(), NNumber::numberWithInt(70000).get(),
                                      nullptr, nullptr, nullptr, nullptr),
              nullptr);
    EXPECT_EQ(NURL::URLWithComponents(S("http").get(), S("h").get(), NNumber::numberWithInt(-1).get(),
                                      nullptr, nullptr, nullptr, nullptr),
              nullptr);
}

TEST(URL, SchemesOfLettersDigitsAndSigns) {
    const char* accepted[] = {"svn+ssh://h", "a.b-c://h", "x1://h"};
    for (const char* text : accepted) {
        NRef<NURL> url = NURL::URLWithString(S(text).get());
        ASSERT_NE(url, nullptr) << text;
        EXPECT_EQ(utf8(url->host().get()), "h") << text;
        EXPECT_EQ(utf8(url->absoluteString().get()), text);
    }
}

TEST(URL, UserInformationEndsAtTheLastAt) {
    struct Case {
        const char* text;
        const char* user;
        const char* password;  // null when there is none
        const char* host;
        int64_t port;
    } cases[] = {
        {"ssh://alice@example.com@host:2222/", "alice@example.com", nullptr, "host", 2222},
        {"vnc://u:p@ss@h", "u", "p@ss", "h", 5900},
        {"vnc://u:p:q@[::1]:5901", "u", "p:q", "[::1]", 5901},
        {"vnc://@h", "", nullptr, "h", 5900},
    };
    for (const Case& c : cases) {
        NRef<NURL> url = NURL::URLWithString(S(c.text).get());
        ASSERT_NE(url, nullptr) << c.text;
        EXPECT_EQ(utf8(url->user().get()), c.user) << c.text;
        if (c.password)
            EXPECT_EQ(utf8(url->password().get()), c.password) << c.text;
        else
            EXPECT_EQ(url->password(), nullptr) << c.text;
        EXPECT_EQ(utf8(url->host().get()), c.host) << c.text;
        EXPECT_EQ(portOf(url.get()), c.port) << c.text;
        NRef<NURL> again = NURL::URLWithString(url->absoluteString().get());
        ASSERT_NE(again, nullptr) << c.text;
        EXPECT_EQ(utf8(again->host().get()), c.host) << c.text;
        EXPECT_TRUE(again->isEqual(url.get())) << c.text;
    }
}

TEST(URL, APathWithoutItsSlashIsWrittenAfterOne) {
    NRef<NURL> url =
        NURL::URLWithComponents(S("http").get(), S("h").get(), NNumber::numberWithInt(8080).get(),
                                S("api/v1").get(), S("q=1").get(), nullptr, nullptr);
    ASSERT_NE(url, nullptr);
    EXPECT_EQ(utf8(url->absoluteString().get()), "http://h:8080/api/v1?q=1");
    EXPECT_EQ(utf8(url->pathAndQuery().get()), "/api/v1?q=1");
    NRef<NURL> copy = ncast<NURL>(url->copy());
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(utf8(copy->host().get()), "h");
    EXPECT_EQ(portOf(copy.get()), 8080);
    EXPECT_EQ(utf8(copy->path().get()), "/api/v1");
    // Without a port the path used to run into the host: "h" with "x" equalled "hx" with no path.
    NRef<NURL> bare = NURL::URLWithComponents(S("http").get(), S("h").get(), nullptr, S("x").get(), nullptr,
                                              nullptr, nullptr);
    EXPECT_EQ(utf8(bare->absoluteString().get()), "http://h/x");
    EXPECT_FALSE(bare->isEqual(NURL::URLWithString(S("http://hx").get()).get()));
}

TEST(URL, PathsAreDecodedAndEscapedAgain) {
    NRef<NURL> url = NURL::URLWithString(S("http://h/a%20b/c+d/%25%3F%23/%C3%A9").get());
    ASSERT_NE(url, nullptr);
    EXPECT_EQ(utf8(url->path().get()), "/a b/c+d/%?#/\xC3\xA9");  // "+" stays a plus sign in a path
    EXPECT_EQ(utf8(url->absoluteString().get()), "http://h/a%20b/c+d/%25%3F%23/%C3%A9");

    NRef<NURL> built =
        NURL::URLWithComponents(S("http").get(), S("h").get(), nullptr, S("/50% off?#now here").get(),
                                S("q=1").get(), nullptr, nullptr);
    ASSERT_NE(built, nullptr);
    NRef<NString> text = built->absoluteString();
    EXPECT_EQ(utf8(text.get()), "http://h/50%25%20off%3F%23now%20here?q=1");
    NRef<NURL> copy = ncast<NURL>(built->copy());
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(utf8(copy->path().get()), "/50% off?#now here");
    EXPECT_EQ(utf8(copy->query().get()), "q=1");
    EXPECT_TRUE(copy->isEqual(built.get()));
    EXPECT_EQ(copy->hash(), built->hash());
    EXPECT_EQ(built->mutableCopy(), nullptr);
}

TEST(URL, PathAndQueryForms) {
    EXPECT_EQ(utf8(NURL::URLWithString(S("http://h").get())->pathAndQuery().get()), "/");
    EXPECT_EQ(utf8(NURL::URLWithString(S("http://h").get())->path().get()), "");
    EXPECT_EQ(utf8(NURL::URLWithString(S("http://h?x=1").get())->pathAndQuery().get()), "/?x=1");
    EXPECT_EQ(utf8(NURL::URLWithString(S("http://h/p?x=1#y").get())->pathAndQuery().get()), "/p?x=1#y");
    // The first "#" starts the fragment, the first "?" before it the query.
    NRef<NURL> url = NURL::URLWithString(S("http://h/cb?next=http://x/?y=1#top?#z").get());
    ASSERT_NE(url, nullptr);
    EXPECT_EQ(utf8(url->path().get()), "/cb");
    EXPECT_EQ(utf8(url->query().get()), "next=http://x/?y=1");
    EXPECT_EQ(utf8(url->fragment().get()), "top?#z");
    EXPECT_EQ(utf8(url->absoluteString().get()), "http://h/cb?next=http://x/?y=1#top?#z");
    EXPECT_EQ(value(url->queryParameters().get(), "next"), "http://x/?y=1");
}

TEST(URL, DescriptionHidesThePassword) {
    NRef<NURL> url = NURL::URLWithString(S("ssh://root:hunter2@host:2222/").get());
    ASSERT_NE(url, nullptr);
    EXPECT_EQ(utf8(url->description().get()), "<url: ssh://root:<REDACTED>@host:2222/>");
    // A log line that prints the URL with %N shows the same.
    NRef<NString> line = NString::stringWithCFormat("connecting to [%N].", url.get());
    EXPECT_EQ(utf8(line.get()).find("hunter2"), std::string::npos);
    EXPECT_EQ(utf8(url->absoluteString().get()), "ssh://root:hunter2@host:2222/");
    EXPECT_EQ(utf8(NURL::URLWithString(S("ssh://root@host").get())->description().get()),
              "<url: ssh://root@host>");
}

TEST(URL, QueryParameters) {
    NRef<NMutableDictionary> d = NURL::dictionaryWithQueryString(S("a=1&b=x+y&c&d=%C3%A9%26&e=&a=2").get());
    EXPECT_EQ(d->count(), 4u);
    EXPECT_EQ(value(d.get(), "a"), "2");  // a later key replaces an earlier one
    EXPECT_EQ(value(d.get(), "b"), "x y");
    EXPECT_EQ(d->objectForKey(S("c").get()), nullptr);
    EXPECT_EQ(value(d.get(), "d"), "\xC3\xA9&");
    EXPECT_EQ(value(d.get(), "e"), "");
    EXPECT_EQ(NURL::dictionaryWithQueryString(S("x=%zz&y=1").get())->count(), 1u);
    EXPECT_EQ(NURL::dictionaryWithQueryString(nullptr)->count(), 0u);

    NRef<NURL> url = NURL::URLWithString(S("quendal://connect?a=1&host=h#a=2&token=t").get());
    ASSERT_NE(url, nullptr);
    NRef<NDictionary> parameters = url->queryParameters();
    ASSERT_NE(parameters, nullptr);
    EXPECT_EQ(value(parameters.get(), "a"), "2");  // the fragment wins
    EXPECT_EQ(value(parameters.get(), "host"), "h");
    EXPECT_EQ(value(parameters.get(), "token"), "t");
    EXPECT_EQ(value(NURL::URLWithString(S("x://h#k=v").get())->queryParameters().get(), "k"), "v");
    EXPECT_EQ(NURL::URLWithString(S("x://h/p").get())->queryParameters(), nullptr);
}

TEST(URL, QueryTextFromADictionary) {
    NRef<NMutableDictionary> d = NMutableDictionary::dictionary();
    d->setObjectForKey(S("x y&z").get(), S("k 1").get());
    NRef<NMutableString> text = NURL::queryStringWithDictionary(d.get());
    EXPECT_EQ(utf8(text.get()), "k+1=x+y%26z");
    d->setObjectForKey(S("").get(), S("empty").get());
    d->setObjectForKey(NNumber::numberWithInt(3).get(), S("n").get());
    text = NURL::queryStringWithDictionary(d.get());
    // Every key once, in the dictionary's order; keys whose value is empty or no string stand alone.
    NRef<NMutableDictionary> back = NURL::dictionaryWithQueryString(text.get());
    EXPECT_EQ(value(back.get(), "k 1"), "x y&z");
    NRef<NMutableArray> pieces = text->componentsSeparatedByString(S("&").get());
    EXPECT_EQ(pieces->count(), 3u);
    EXPECT_TRUE(pieces->containsObject(S("empty").get()));
    EXPECT_TRUE(pieces->containsObject(S("n").get()));
    EXPECT_EQ(utf8(NURL::queryStringWithDictionary(nullptr).get()), "");
}

TEST(URL, EqualityAndComponentsAsGiven) {
    NRef<NURL> a = NURL::URLWithString(S("http://u@h/p?q").get());
    NRef<NURL> b = NURL::URLWithComponents(S("http").get(), S("h").get(), NNumber::numberWithInt(80).get(),
                                           S("/p").get(), S("q").get(), S("u").get(), nullptr);
    EXPECT_TRUE(a->isEqual(b.get()));
    EXPECT_EQ(a->hash(), b->hash());
    EXPECT_FALSE(a->isEqual(S("http://u@h/p?q").get()));
    EXPECT_FALSE(a->isEqual(nullptr));
    EXPECT_EQ(b->fragment(), nullptr);
    NRef<NURL> bare =
        NURL::URLWithComponents(S("http").get(), S("h").get(), nullptr, nullptr, nullptr, nullptr, nullptr);
    EXPECT_EQ(utf8(bare->absoluteString().get()), "http://h");
    EXPECT_TRUE(bare->isEqual(NURL::URLWithString(S("http://h").get()).get()));
    EXPECT_EQ(bare->hash(), NURL::URLWithString(S("http://h").get())->hash());
}

}  // namespace
