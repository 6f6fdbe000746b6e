// Cookies: parsing of Set-Cookie values, the written forms, domain and path matching per RFC 6265,
// and the jar: replacement, deletion by Max-Age and Expires (with a test clock), Secure cookies, and
// one cookie per Set-Cookie line.
#include <gtest/gtest.h>

#include <string>

#include "foundation/containers/NArray.h"
#include "foundation/containers/NURL.h"
#include "http/HTTPTestSupport.h"
#include "http/NHTTPCookie.h"
#include "http/NHTTPHeader.h"
#include "http/NHTTPMessage.h"
#include "support/LogCapture.h"

namespace {

// 2026-01-01 00:00:00 UTC, moved on by the tests.
double gNow = 1767225600.0;
double testClock() {
    return gNow;
}

NRef<NHTTPCookie> parse(const char* value, const char* host = "h.example", const char* path = "/x") {
    return NHTTPCookie::cookieWithSetCookieValue(str(value).get(), str(host).get(), str(path).get());
}

std::string value(NHTTPCookie* cookie, const char* name) {
    if (!cookie) return "(no cookie)";
    NRef<NString> v = cookie->cookies()->stringForKey(str(name).get());
    return v ? text(v.get()) : "(absent)";
}

NRef<NURL> url(const char* text) {
    return NURL::URLWithString(str(text).get());
}

// A fresh jar on the test clock.
NRef<NHTTPCookieManager> jar() {
    NRef<NHTTPCookieManager> manager = nnew<NHTTPCookieManager>();
    gNow = 1767225600.0;
    manager->setClock(&testClock);
    return manager;
}

std::string sent(NHTTPCookieManager* manager, const char* to) {
    NRef<NMutableString> header = manager->cookieHeaderValueForURL(url(to).get());
    return header ? text(header.get()) : "(none)";
}

void store(NHTTPCookieManager* manager, const char* setCookie, const char* from) {
    NRef<NURL> origin = url(from);
    NRef<NHTTPCookie> cookie = NHTTPCookie::cookieWithSetCookieValue(
        str(setCookie).get(), origin->host().get(), origin->path().get());
    ASSERT_TRUE(cookie) << setCookie;
    manager->setCookie(cookie.get());
}

}  // namespace

TEST(CookieParsing, PairsAndAttributes) {
    NRef<NHTTPCookie> cookie = parse("sid=abc; Path=/; HttpOnly");
    ASSERT_TRUE(cookie);
    EXPECT_EQ(value(cookie.get(), "sid"), "abc");
    EXPECT_EQ(text(cookie->domain().get()), ".h.example");
    EXPECT_TRUE(cookie->isHostOnly());
    EXPECT_EQ(text(cookie->path().get()), "/");
    EXPECT_TRUE(cookie->isHTTPOnly());
    EXPECT_FALSE(cookie->isSecure());
    EXPECT_EQ(cookie->maxAge(), -1);

    struct Case {
        const char* setCookie;
        bool made;
        const char* name;
        const char* value;
    } cases[] = {
        {"a=1,b=2", true, "b", "2"},          {"a=1,b", false, nullptr, nullptr},
        {"novalue", false, nullptr, nullptr}, {"=v", false, nullptr, nullptr},
        {"n=", false, nullptr, nullptr},      {"x=x%41y", true, "x", "xAy"},
        {"p=a+b", true, "p", "a b"},          {"t=YWJj==", true, "t", "YWJj=="},
        {"a=1; a=2", true, "a", "1"},
    };
    for (const Case& c : cases) {
        NRef<NHTTPCookie> parsed = parse(c.setCookie);
        EXPECT_EQ(parsed != nullptr, c.made) << c.setCookie;
        if (parsed && c.name) {
            EXPECT_EQ(value(parsed.get(), c.name), c.value) << c.setCookie;
        }
    }
}

TEST(CookieParsing, AttributeTable) {
    LogCapture log;
    NRef<NHTTPCookie> cookie =
        parse("a=1; SECURE; httponly; secure=1; Max-Age=3600; max-age=x; bare; Path=/api");
    ASSERT_TRUE(cookie);
    EXPECT_TRUE(cookie->isSecure());
    EXPECT_TRUE(cookie->isHTTPOnly());
    EXPECT_EQ(cookie->maxAge(), 3600);
    EXPECT_EQ(text(cookie->path().get()), "/api");
    EXPECT_TRUE(log.contains("[NHTTPCookie     ] ignoring cookie bare")) << log.text();

    struct Case {
        const char* expires;
        bool parses;
    } dates[] = {
        {"Wed, 09-Jun-2021 10:18:14 GMT", true},  {"Wed, 09 Jun 2021 10:18:14 GMT", true},
        {"Wed, 09-Jun-2101 10:18:14 GMT", false}, {"Wed, 09-Foo-2021 10:18:14 GMT", false},
        {"Wed, 09-Jun-2021 24:00:00 GMT", false}, {"09-Jun-2021 10:18:14 GMT", false},
    };
    for (const Case& c : dates) {
        NRef<NDate> date = NHTTPCookie::parseExpires(str(c.expires).get());
        EXPECT_EQ(date != nullptr, c.parses) << c.expires;
        NRef<NHTTPCookie> withDate = parse((std::string("a=1; Expires=") + c.expires).c_str());
        ASSERT_TRUE(withDate) << "the cookie is made with or without its date";
    }
    NRef<NDate> date = NHTTPCookie::parseExpires(NSTR("Wed, 09-Jun-2021 10:18:14 GMT"));
    EXPECT_DOUBLE_EQ(date->timeIntervalSince1970(), 1623233894.0);
}

TEST(CookieParsing, DefaultPathIsTheRequestDirectory) {
    struct Case {
        const char* requestPath;
        const char* path;
    } cases[] = {{"/api/login", "/api"}, {"/login", "/"}, {"", "/"}, {"/a/b/", "/a/b"}};
    for (const Case& c : cases)
        EXPECT_EQ(text(parse("a=1", "h", c.requestPath)->path().get()), c.path) << c.requestPath;
    EXPECT_EQ(text(parse("a=1; Path=relative", "h", "/d/e")->path().get()), "/d");
}

TEST(CookieParsing, ForeignAndTopLevelDomainsAreRefused) {
    struct Case {
        const char* setCookie;
        const char* host;
        bool made;
    } cases[] = {
        {"a=1; Domain=example.com", "www.example.com", true},
        {"a=1; Domain=.example.com", "www.example.com", true},
        {"a=1; Domain=EXAMPLE.com", "www.example.com", true},
        {"a=1; Domain=other.com", "www.example.com", false},
        {"a=1; Domain=sub.example.com", "example.com", false},
        {"a=1; Domain=com", "example.com", false},
        {"a=1; Domain=localhost", "localhost", true},
        {"a=1; Domain=0.0.1", "127.0.0.1", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(parse(c.setCookie, c.host) != nullptr, c.made) << c.setCookie << " " << c.host;
}

TEST(CookieWriting, HeaderValues) {
    NRef<NHTTPCookie> cookie = nnew<NHTTPCookie>();
    cookie->setValueForName(NSTR("sid"), NSTR("abc"));
    EXPECT_EQ(text(cookie->cookieHeaderValue().get()), "sid=abc");

    NRef<NHTTPCookie> full = parse(
        "k=v; Max-Age=3600; Expires=Wed, 09-Jun-2021 10:18:14 GMT; Secure; HttpOnly", "h.example", "/p/q");
    EXPECT_EQ(text(full->headerValue().get()),
              "k=v; Domain=\".h.example\"; Max-Age=3600; Expires=Wed, 09-Jun-2021 10:18:14 GMT; Path=/p; "
              "Version=\"1\"; Secure; HttpOnly");
    EXPECT_EQ(text(parse("k=v; Max-Age=0")->headerValue().get()).find("Max-Age"), std::string::npos);

    LogCapture log;
    NRef<NHTTPCookie> bad = nnew<NHTTPCookie>();
    bad->setValueForName(NSTR("n"), NSTR("a b,c"));
    EXPECT_EQ(text(bad->cookieHeaderValue().get()), "n=abc");
    EXPECT_EQ(log.countLines("[NHTTPCookie     ] Bad cookie char  "), 1) << log.text();
}

TEST(CookieWriting, DescriptionShowsNamesNotValues) {
    NRef<NHTTPCookie> cookie = parse("sessionid=s3cr3t; Secure");
    const std::string description = text(cookie->description().get());
    EXPECT_NE(description.find("sessionid"), std::string::npos) << description;
    EXPECT_EQ(description.find("s3cr3t"), std::string::npos) << description;
}

TEST(CookieMatching, DomainTable) {
    struct Case {
        const char* setCookie;
        const char* setBy;
        const char* host;
        bool matches;
    } cases[] = {
        {"a=1", "example.com", "example.com", true},
        {"a=1", "example.com", "EXAMPLE.com", true},
        {"a=1", "example.com", "sub.example.com", false},  // host-only
        {"a=1; Domain=example.com", "example.com", "sub.example.com", true},
        {"a=1; Domain=.example.com", "www.example.com", "example.com", true},
        {"a=1; Domain=example.com", "example.com", "badexample.com", false},
        {"a=1; Domain=sub.example.com", "sub.example.com", "example.com", false},
        {"a=1", "127.0.0.1", "127.0.0.1", true},
        {"a=1", "127.0.0.1", "10.127.0.0.1", false},
    };
    for (const Case& c : cases) {
        NRef<NHTTPCookie> cookie = parse(c.setCookie, c.setBy, "/");
        ASSERT_TRUE(cookie) << c.setCookie;
        EXPECT_EQ(cookie->matchesHost(str(c.host).get()), c.matches)
            << c.setCookie << " from " << c.setBy << " to " << c.host;
    }
    EXPECT_FALSE(nnew<NHTTPCookie>()->matchesHost(NSTR("example.com")));  // no domain: nowhere
}

TEST(CookieMatching, PathTable) {
    struct Case {
        const char* cookiePath;
        const char* requestPath;
        bool matches;
    } cases[] = {
        {"/api", "/api", true},    {"/api", "/api/list", true}, {"/api", "/apiv2", false},
        {"/api/", "/api/x", true}, {"/", "/anything", true},    {"/api", "/", false},
        {"", "/x", true},          {"/a/b", "/a", false},
    };
    for (const Case& c : cases) {
        NRef<NHTTPCookie> cookie = nnew<NHTTPCookie>();
        cookie->setPath(str(c.cookiePath).get());
        EXPECT_EQ(cookie->matchesPath(str(c.requestPath).get()), c.matches)
            << c.cookiePath << " " << c.requestPath;
    }
    NRef<NHTTPCookie> pathless = nnew<NHTTPCookie>();
    EXPECT_FALSE(pathless->matchesPath(NSTR("/")));
}

TEST(CookieJar, SendsOnlyWhereCookiesBelong) {
    NRef<NHTTPCookieManager> manager = jar();
    store(manager.get(), "sid=1; Path=/", "https://api.example.com/login");
    store(manager.get(), "wide=2; Domain=example.com; Path=/", "https://api.example.com/login");
    store(manager.get(), "deep=3; Path=/api", "https://api.example.com/login");
    store(manager.get(), "safe=4; Path=/; Secure", "https://api.example.com/login");
    EXPECT_EQ(sent(manager.get(), "https://api.example.com/api/list"), "deep=3; sid=1; wide=2; safe=4");
    EXPECT_EQ(sent(manager.get(), "http://api.example.com/other"), "sid=1; wide=2");
    EXPECT_EQ(sent(manager.get(), "http://www.example.com/"), "wide=2");
    EXPECT_EQ(sent(manager.get(), "http://example.com.evil.net/"), "(none)");
    EXPECT_EQ(sent(manager.get(), "http://evil.net/"), "(none)");
    // The single-cookie lookup: not over a secure channel unless asked.
    NRef<NHTTPCookie> found = manager->cookieForHostAndPath(NSTR("api.example.com"), NSTR("/a/b/c"));
    ASSERT_TRUE(found);
    EXPECT_NE(value(found.get(), "sid") + value(found.get(), "wide"), "(absent)(absent)");
    EXPECT_FALSE(manager->cookieForHostAndPath(NSTR("api.example.com"), NSTR("")));
}

TEST(CookieJar, NewCookieReplacesOnlyItsOwnNames) {
    NRef<NHTTPCookieManager> manager = jar();
    store(manager.get(), "sid=old; Path=/", "http://h/");
    store(manager.get(), "lang=en; Path=/", "http://h/");
    store(manager.get(), "sid=new; Path=/", "http://h/");
    store(manager.get(), "sid=api; Path=/api", "http://h/");
    EXPECT_EQ(sent(manager.get(), "http://h/"), "lang=en; sid=new");
    EXPECT_EQ(sent(manager.get(), "http://h/api"), "sid=api; lang=en; sid=new");
    EXPECT_EQ(manager->allCookies()->count(), 3u);
}

TEST(CookieJar, MaxAgeAndExpiresDelete) {
    NRef<NHTTPCookieManager> manager = jar();
    store(manager.get(), "a=1; Path=/", "http://h/");
    store(manager.get(), "b=2; Path=/; Max-Age=60", "http://h/");
    store(manager.get(), "c=3; Path=/; Expires=Wed, 09-Jun-2100 10:18:14 GMT", "http://h/");
    EXPECT_EQ(sent(manager.get(), "http://h/"), "a=1; b=2; c=3");
    gNow += 61;  // b has run out
    EXPECT_EQ(sent(manager.get(), "http://h/"), "a=1; c=3");
    store(manager.get(), "a=gone; Path=/; Max-Age=0", "http://h/");
    EXPECT_EQ(sent(manager.get(), "http://h/"), "c=3");
    store(manager.get(), "c=gone; Path=/; Expires=Thu, 01-Jan-1970 00:00:01 GMT", "http://h/");
    EXPECT_EQ(sent(manager.get(), "http://h/"), "(none)");
    EXPECT_EQ(manager->allCookies()->count(), 0u);
}

TEST(CookieJar, EachSetCookieLineIsParsedOnItsOwn) {
    NRef<NHTTPMessage> response = NHTTPMessage::emptyResponseMessage();
    const std::string wire =
        "HTTP/1.1 200 OK\r\n"
        "Set-Cookie: sessionid=s1; Path=/; Expires=Wed, 09-Jun-2100 10:18:14 GMT\r\n"
        "Set-Cookie: route=r7; Path=/\r\n"
        "set-cookie: theme=dark; Path=/\r\n\r\n";
    ASSERT_EQ(response->appendBytes(wire.data(), wire.size(), nullptr, false), NResultOK);
    NRef<NHTTPCookieManager> manager = jar();
    EXPECT_EQ(manager->setCookiesFromHeader(response->header().get(), url("http://gw.example/login").get()),
              3u);
    const std::string header = sent(manager.get(), "http://gw.example/");
    for (const char* pair : {"sessionid=s1", "route=r7", "theme=dark"})
        EXPECT_NE(header.find(pair), std::string::npos) << header;
}

TEST(CookieJar, OldestCookiesGoBeyondTheCapacity) {
    NRef<NHTTPCookieManager> manager = jar();
    for (uint64_t i = 0; i <= kNHTTPCookieJarCapacity; ++i)
        store(manager.get(), ("c" + std::to_string(i) + "=v; Path=/").c_str(), "http://h/");
    NRef<NArray> all = manager->allCookies();
    ASSERT_EQ(all->count(), kNHTTPCookieJarCapacity);
    EXPECT_EQ(value(ncast<NHTTPCookie>(all->objectAtIndexNoRetain(0)), "c1"), "v");
}

TEST(CookieJar, SharedJarIsASingleton) {
    NRef<NHTTPCookieManager> shared = NHTTPCookieManager::sharedManager();
    ASSERT_TRUE(shared);
    EXPECT_EQ(shared.get(), NHTTPCookieManager::sharedManager().get());
}
