// Cookies (RFC 6265) and the process-wide, in-memory cookie jar.
//
// One `NHTTPCookie` holds the name=value pairs of one "Set-Cookie" line with the attributes that line
// carried. The jar (`NHTTPCookieManager`, a class-factory singleton) keeps them for the life of the
// process; nothing is written to disk.
//
// What the jar sends where:
// - a cookie goes only to a host that domain-matches it: its own host (a cookie without "Domain" goes
//   to that host alone), or a sub-domain of its "Domain" attribute. A "Domain" that the setting host
//   does not domain-match, or one without an inner dot, refuses the cookie;
// - to a request path that path-matches its path ("/api" matches "/api" and "/api/list", not
//   "/apiv2"); a cookie without "Path" takes the request path's directory;
// - "Secure" cookies only over "https" (and "wss");
// - a cookie whose "Max-Age" ran out, or whose "Expires" has passed, is deleted: "Max-Age=0" (or
//   less) and a past date remove the stored pairs of those names.
// A new cookie replaces only the pairs of the same names stored for the same domain and path. The jar
// holds at most kNHTTPCookieJarCapacity cookies; beyond that the oldest go first, so no server can make
// it grow without end.
//
// Each "Set-Cookie" line is parsed on its own (`NHTTPCookieManager::setCookiesFromHeader`): joined
// lines would run one cookie's date into the next cookie's pairs.
//
// Descriptions show cookie names, never their values. The jar locks its list; a cookie is not changed
// after it is stored.
#pragma once

#include <cstdint>

#include "foundation/containers/NDictionary.h"
#include "foundation/core/NLock.h"
#include "foundation/core/NObject.h"
#include "foundation/text/NString.h"
#include "foundation/time/NDate.h"

class NArray;
class NHTTPHeader;
class NMutableArray;
class NURL;

// The most cookies the jar keeps (RFC 6265, section 6.1, asks for at least 3000).
constexpr uint64_t kNHTTPCookieJarCapacity = 3000;

class NHTTPCookie : public NObject {
    N_OBJECT(NHTTPCookie)
public:
    // An empty cookie: no pairs, maxAge -1, flags false.
    NHTTPCookie();
    // The cookie of one "Set-Cookie" value sent for a request to host and path; null when the value
    // does not read (a pair without name or value) or names a domain the host may not set.
    static NRef<NHTTPCookie> cookieWithSetCookieValue(NString* value, NString* host, NString* path);

    void* cast(const char* token) override;
    // "<NHTTPCookie: domain: ... path: ... maxage: ... expire: ... cookies: (names) secure httpOnly>".
    NRef<NString> description() override;

    // Name -> value of the pairs (live).
    NRef<NMutableDictionary> cookies() { return cookies_; }
    NRef<NString> domain() { return domain_; }
    NRef<NString> path() { return path_; }
    int32_t maxAge() const { return maxAge_; }
    NRef<NDate> expires() { return expires_; }
    bool isSecure() const { return secure_; }
    bool isHTTPOnly() const { return httpOnly_; }
    // Set without a "Domain" attribute: sent to the setting host only.
    bool isHostOnly() const { return hostOnly_; }

    void setValueForName(NString* name, NString* value);
    void setDomain(NString* domain);
    void setPath(NString* path);
    void setMaxAge(int32_t seconds);
    void setSecure(bool secure) { secure_ = secure; }
    void setHostOnly(bool hostOnly) { hostOnly_ = hostOnly; }

    // The "Cookie" request header text of the pairs: "a=1; b=2".
    NRef<NMutableString> cookieHeaderValue();
    // The cookie in Set-Cookie form, attributes after each pair.
    NRef<NMutableString> headerValue();

    // True when the cookie may go to the host (RFC 6265 domain-match).
    bool matchesHost(NString* host);
    // True when the cookie may go to the request path (path-match; an empty cookie path matches all).
    bool matchesPath(NString* path);
    // The end of its life in seconds since 1970 as of `now` (the jar's clock): -1 for a session cookie.
    double expiryTime(double now);

    // True when `host` domain-matches `domain` (a leading dot of the domain ignored, A-Z folded).
    static bool hostMatchesDomain(NString* host, NString* domain);
    // The "expires" date forms: "Wed, 09-Jun-2021 10:18:14 GMT", or the RFC 1123 form; null otherwise.
    static NRef<NDate> parseExpires(NString* text);

protected:
    ~NHTTPCookie() override = default;

private:
    friend class NHTTPCookieManager;
    bool parsePairs(NString* segment);
    void parseAttribute(NString* segment);
    // True when the other cookie sets a name this one holds.
    bool sharesNamesWith(NHTTPCookie* other);
    NRef<NHTTPCookie> copyWithoutNames(NHTTPCookie* other);

    NRef<NMutableDictionary> cookies_;
    NRef<NString> domain_;
    NRef<NString> path_;
    int32_t maxAge_ = -1;
    bool hasMaxAge_ = false;
    NRef<NDate> expires_;
    bool httpOnly_ = false;
    bool secure_ = false;
    bool hostOnly_ = false;
    double expiry_ = -1;  // fixed when stored
};

class NHTTPCookieManager : public NObject {
    N_OBJECT(NHTTPCookieManager)
public:
    // Seconds since 1970.
    using Clock = double (*)();

    NHTTPCookieManager();
    // The shared jar (class-factory singleton), retained; null before start-up.
    static NRef<NHTTPCookieManager> sharedManager();

    void* cast(const char* token) override;

    // Stores the cookie: it replaces the pairs of its names stored for the same domain and path; an
    // expired cookie only deletes them.
    void setCookie(NHTTPCookie* cookie);
    // Parses every "Set-Cookie" line of a response to the URL on its own and stores each cookie that
    // reads; answers how many did.
    uint64_t setCookiesFromHeader(NHTTPHeader* header, NURL* url);
    // The first stored cookie that may go to the host and path over a channel that is not secure
    // (looking again with the path's parents), retained, or null.
    NRef<NHTTPCookie> cookieForHostAndPath(NString* host, NString* path);
    NRef<NHTTPCookie> cookieForHostPathSecure(NString* host, NString* path, bool secureChannel);
    // Every stored cookie that may go with a request to the URL, longer paths first.
    NRef<NMutableArray> cookiesForURL(NURL* url);
    // The "Cookie" header value for a request to the URL, or null when no cookie goes there.
    NRef<NMutableString> cookieHeaderValueForURL(NURL* url);
    // A copy of the stored list.
    NRef<NArray> allCookies();
    void removeAllCookies();

    // Replaces the clock (tests); null restores the wall clock.
    void setClock(Clock clock);

protected:
    ~NHTTPCookieManager() override = default;

private:
    double now();
    // Drops the expired cookies (lock held).
    void dropExpiredLocked(double when);

    NRecursiveLock lock_;
    NRef<NMutableArray> cookies_;
    Clock clock_ = nullptr;
};
