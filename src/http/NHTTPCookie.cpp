#include "http/NHTTPCookie.h"

#include <algorithm>
#include <vector>

#include "foundation/NClassFactory.h"
#include "foundation/containers/NArray.h"
#include "foundation/containers/NDictionary.h"
#include "foundation/containers/NURL.h"
#include "foundation/core/NLog.h"
#include "foundation/text/NString.h"
#include "foundation/time/NDate.h"
#include "http/NHTTPHeader.h"
#include "http/NHTTPText.h"

namespace {

constexpr const char* kNHTTPCookieTag = "NHTTPCookie";
constexpr int32_t kFirstYear = 1970;
constexpr int32_t kLastYear = 2100;

bool isValidCookieUnit(char16_t unit) {
    return unit >= 0x21 && unit <= 0x7E && unit != u'"' && unit != u',' && unit != u';' && unit != u'\\';
}

// The text without the characters a cookie name or value may not hold; the first one is logged.
NRef<NMutableString> sanitized(NString* text) {
    NRef<NMutableString> out = NMutableString::string();
    bool logged = false;
    for (uint64_t i = 0; text && i < text->length(); ++i) {
        const char16_t unit = text->characterAtIndex(i);
        if (isValidCookieUnit(unit)) {
            out->appendCharacter(unit);
        } else if (!logged) {
            nlog(kNHTTPCookieTag, nullptr, kNLogLevelDebug, "Bad cookie char %c", static_cast<int>(unit));
            logged = true;
        }
    }
    return out;
}

// Percent escapes and "+" decoded; the text as sent when it does not decode.
NRef<NString> decodedCookieText(NString* text) {
    NRef<NMutableString> decoded = text->stringByRemovingPercentEscapes(NStringEncodingUTF8);
    return decoded ? NRef<NString>(decoded) : NRef<NString>(text);
}

bool isIPAddress(NString* host) {
    bool digitsAndDots = host->length() > 0;
    for (uint64_t i = 0; i < host->length(); ++i) {
        const char16_t unit = host->characterAtIndex(i);
        if (unit == u':' || unit == u'[') return true;
        if (!(unit == u'.' || (unit >= u'0' && unit <= u'9'))) digitsAndDots = false;
    }
    return digitsAndDots;
}

// The domain in lower case without one leading dot.
NRef<NMutableString> canonicalDomain(NString* domain) {
    NRef<NMutableString> canonical = nhttpLowercase(domain);
    if (canonical && canonical->length() > 0 && canonical->characterAtIndex(0) == u'.')
        canonical->deleteCharactersInRange(NRange{0, 1});
    return canonical;
}

// True when the two domains are the same, a leading dot and A-Z case aside. Allocates nothing: the jar
// compares every stored cookie with each new one.
bool sameDomain(NString* a, NString* b) {
    if (!a || !b) return a == b;
    const uint64_t skipA = a->length() > 0 && a->characterAtIndex(0) == u'.' ? 1 : 0;
    const uint64_t skipB = b->length() > 0 && b->characterAtIndex(0) == u'.' ? 1 : 0;
    if (a->length() - skipA != b->length() - skipB) return false;
    for (uint64_t i = 0; i + skipA < a->length(); ++i) {
        char16_t x = a->characterAtIndex(i + skipA), y = b->characterAtIndex(i + skipB);
        if (x >= u'A' && x <= u'Z') x = char16_t(x + (u'a' - u'A'));
        if (y >= u'A' && y <= u'Z') y = char16_t(y + (u'a' - u'A'));
        if (x != y) return false;
    }
    return true;
}

// The directory of the request path: the default path of a cookie without "Path".
NRef<NString> defaultPath(NString* requestPath) {
    if (!requestPath || !requestPath->hasPrefix(NSTR("/"))) return NString::constantString("/");
    const NRange last = requestPath->rangeOfStringOptions(NSTR("/"), kNStringBackwards);
    if (last.location == 0) return NString::constantString("/");
    return requestPath->substringToIndex(last.location);
}

int32_t monthIndex(NString* name) {
    for (int32_t i = 0; i < 12; ++i)
        if (nhttpEqualsIgnoringCase(name, NString::constantStringNoRetain(NDate::kMonthNames[i]))) return i;
    return -1;
}

// "Wed, 09-Jun-2021 10:18:14 GMT".
NRef<NDate> parseDashedDate(NString* text) {
    NRef<NMutableArray> halves = text->componentsSeparatedByString(NSTR(","));
    if (halves->count() != 2) return nullptr;
    NRef<NMutableArray> words =
        nhttpTrim(ncast<NString>(halves->objectAtIndexNoRetain(1)))->componentsSeparatedByString(NSTR(" "));
    if (words->count() != 3) return nullptr;
    NRef<NMutableArray> date =
        ncast<NString>(words->objectAtIndexNoRetain(0))->componentsSeparatedByString(NSTR("-"));
    NRef<NMutableArray> time =
        ncast<NString>(words->objectAtIndexNoRetain(1))->componentsSeparatedByString(NSTR(":"));
    if (date->count() != 3 || time->count() != 3) return nullptr;
    auto number = [](NArray* parts, uint64_t i) {
        return ncast<NString>(parts->objectAtIndexNoRetain(i))->intValue();
    };
    const int32_t day = number(date.get(), 0), year = number(date.get(), 2);
    const int32_t month = monthIndex(ncast<NString>(date->objectAtIndexNoRetain(1)));
    const int32_t hour = number(time.get(), 0), minute = number(time.get(), 1),
                  second = number(time.get(), 2);
    if (day < 0 || day > 31 || month < 0 || year < kFirstYear || year > kLastYear || hour < 0 || hour > 23 ||
        minute < 0 || minute > 59 || second < 0 || second > 59)
        return nullptr;
    return NDate::dateWithComponents(day, month + 1, year, hour, minute, second, true);
}

}  // namespace

// ---- NHTTPCookie ----

NHTTPCookie::NHTTPCookie() : cookies_(NMutableDictionary::dictionary()) {}

void* NHTTPCookie::cast(const char* token) {
    N_CAST_AS(NHTTPCookie)
    return NObject::cast(token);
}

NRef<NHTTPCookie> NHTTPCookie::cookieWithSetCookieValue(NString* value, NString* host, NString* path) {
    if (!value) return nullptr;
    NRef<NMutableArray> segments = value->componentsSeparatedByString(NSTR(";"));
    if (segments->count() == 0) return nullptr;
    NRef<NHTTPCookie> cookie = nnew<NHTTPCookie>();
    if (!cookie->parsePairs(nhttpTrim(ncast<NString>(segments->objectAtIndexNoRetain(0))).get()))
        return nullptr;
    for (uint64_t i = 1; i < segments->count(); ++i)
        cookie->parseAttribute(nhttpTrim(ncast<NString>(segments->objectAtIndexNoRetain(i))).get());
    if (cookie->domain_ && host) {
        // A host may set cookies for itself and the domains above it, but not for a bare top-level
        // name or for someone else.
        NRef<NMutableString> domain = canonicalDomain(cookie->domain_.get());
        const bool topLevel = domain->rangeOfString(NSTR(".")).location == NNotFound &&
                              !nhttpEqualsIgnoringCase(domain.get(), host);
        if (topLevel || !hostMatchesDomain(host, cookie->domain_.get())) {
            nlog(kNHTTPCookieTag, nullptr, kNLogLevelDebug, "ignoring cookie for domain [%N] from host [%N].",
                 cookie->domain_.get(), host);
            return nullptr;
        }
    } else if (host) {
        cookie->domain_ =
            host->hasPrefix(NSTR(".")) ? NRef<NString>(host) : NSTR(".")->stringByAppendingString(host);
        cookie->hostOnly_ = true;
    }
    if (!cookie->path_ || !cookie->path_->hasPrefix(NSTR("/"))) cookie->path_ = defaultPath(path);
    return cookie;
}

bool NHTTPCookie::parsePairs(NString* segment) {
    NRef<NMutableArray> pairs = segment->componentsSeparatedByString(NSTR(","));
    if (pairs->count() == 0) return false;
    for (uint64_t i = 0; i < pairs->count(); ++i) {
        NString* pair = ncast<NString>(pairs->objectAtIndexNoRetain(i));
        const NRange equals = pair->rangeOfString(NSTR("="));
        if (equals.location == NNotFound || equals.location == 0 || equals.location + 1 >= pair->length())
            return false;
        cookies_->setObjectForKey(
            decodedCookieText(pair->substringFromIndex(equals.location + 1).get()).get(),
            decodedCookieText(pair->substringToIndex(equals.location).get()).get());
    }
    return true;
}

void NHTTPCookie::parseAttribute(NString* segment) {
    if (nhttpEqualsIgnoringCase(segment, NSTR("secure"))) {
        secure_ = true;
        return;
    }
    if (nhttpEqualsIgnoringCase(segment, NSTR("httponly"))) {
        httpOnly_ = true;
        return;
    }
    const NRange equals = segment->rangeOfString(NSTR("="));
    if (equals.location == NNotFound || equals.location == 0 || equals.location + 1 >= segment->length()) {
        nlog(kNHTTPCookieTag, nullptr, kNLogLevelDebug, "ignoring cookie %N", segment);
        return;
    }
    NRef<NMutableString> name =
        nhttpLowercase(nhttpTrim(segment->substringToIndex(equals.location).get()).get());
    NRef<NMutableString> value = nhttpTrim(segment->substringFromIndex(equals.location + 1).get());
    if (name->isEqual(NSTR("path"))) {
        path_ = value;
    } else if (name->isEqual(NSTR("expires"))) {
        expires_ = parseExpires(value.get());
    } else if (name->isEqual(NSTR("domain"))) {
        domain_ = value;
    } else if (name->isEqual(NSTR("max-age"))) {
        int32_t seconds = 0;
        if (value->getIntValue(10, &seconds) == NResultOK) {
            maxAge_ = seconds;
            hasMaxAge_ = true;
        }
    }
}

NRef<NDate> NHTTPCookie::parseExpires(NString* text) {
    if (!text) return nullptr;
    if (NRef<NDate> date = parseDashedDate(text)) return date;
    return NDate::dateWithRFC1123String(text);
}

NRef<NString> NHTTPCookie::description() {
    NRef<NMutableString> text = NMutableString::stringWithCString("<NHTTPCookie:", NStringEncodingUTF8);
    if (domain_) text->appendFormat(NSTR(" domain: %N"), domain_.get());
    if (path_) text->appendFormat(NSTR(" path: %N"), path_.get());
    if (maxAge_ >= 0) text->appendCFormat(" maxage: %d", maxAge_);
    if (expires_) text->appendFormat(NSTR(" expire: %N"), expires_.get());
    // Names only: the values are the holder's session secrets.
    text->appendUTF8String(" cookies: (");
    NRef<NMutableArray> names = cookies_->allKeys();
    for (uint64_t i = 0; i < names->count(); ++i) {
        if (i > 0) text->appendUTF8String(", ");
        text->appendString(ncast<NString>(names->objectAtIndexNoRetain(i)));
    }
    text->appendUTF8String(")");
    if (secure_) text->appendUTF8String(" secure ");
    if (httpOnly_) text->appendUTF8String(" httpOnly ");
    text->appendUTF8String(">");
    return text;
}

void NHTTPCookie::setValueForName(NString* name, NString* value) {
    if (name) cookies_->setObjectForKey(value, name);
}

void NHTTPCookie::setDomain(NString* domain) {
    domain_ = NRef<NString>(domain);
}

void NHTTPCookie::setPath(NString* path) {
    path_ = NRef<NString>(path);
}

void NHTTPCookie::setMaxAge(int32_t seconds) {
    maxAge_ = seconds;
    hasMaxAge_ = true;
}

NRef<NMutableString> NHTTPCookie::cookieHeaderValue() {
    NRef<NMutableString> text = NMutableString::string();
    NRef<NMutableArray> names = cookies_->allKeys();
    for (uint64_t i = 0; i < names->count(); ++i) {
        NString* name = ncast<NString>(names->objectAtIndexNoRetain(i));
        if (text->length() > 0) text->appendUTF8String("; ");
        text->appendString(sanitized(name).get());
        if (NRef<NString> value = cookies_->stringForKey(name)) {
            text->appendCharacter(u'=');
            text->appendString(sanitized(value.get()).get());
        }
    }
    return text;
}

NRef<NMutableString> NHTTPCookie::headerValue() {
    NRef<NMutableString> text = NMutableString::string();
    NRef<NMutableArray> names = cookies_->allKeys();
    for (uint64_t i = 0; i < names->count(); ++i) {
        NString* name = ncast<NString>(names->objectAtIndexNoRetain(i));
        if (text->length() > 0) text->appendCharacter(u',');
        text->appendString(sanitized(name).get());
        if (NRef<NString> value = cookies_->stringForKey(name)) {
            text->appendCharacter(u'=');
            text->appendString(sanitized(value.get()).get());
        }
        if (domain_) text->appendFormat(NSTR("; Domain=\"%N\""), domain_.get());
        if (maxAge_ > 0) text->appendCFormat("; Max-Age=%d", maxAge_);
        if (expires_) {
            int32_t day = 0, month = 1, year = 0, hour = 0, minute = 0, second = 0, weekday = 0;
            expires_->getComponents(true, &day, &month, &year, &hour, &minute, &second, &weekday);
            text->appendCFormat("; Expires=%s, %02d-%s-%02d %02d:%02d:%02d GMT",
                                NDate::kWeekdayNames[weekday], day, NDate::kMonthNames[month - 1], year, hour,
                                minute, second);
        }
        if (path_) text->appendFormat(NSTR("; Path=%N"), path_.get());
        text->appendUTF8String("; Version=\"1\"");
        if (secure_) text->appendUTF8String("; Secure");
        if (httpOnly_) text->appendUTF8String("; HttpOnly");
    }
    return text;
}

bool NHTTPCookie::hostMatchesDomain(NString* host, NString* domain) {
    NRef<NMutableString> h = nhttpLowercase(host);
    NRef<NMutableString> d = canonicalDomain(domain);
    if (!h || !d || d->length() == 0) return false;
    if (h->isEqual(d.get())) return true;
    if (isIPAddress(h.get())) return false;
    return h->hasSuffix(NSTR(".")->stringByAppendingString(d.get()).get());
}

bool NHTTPCookie::matchesHost(NString* host) {
    if (!domain_ || !host) return false;
    if (hostOnly_) return nhttpEqualsIgnoringCase(canonicalDomain(domain_.get()).get(), host);
    return hostMatchesDomain(host, domain_.get());
}

bool NHTTPCookie::matchesPath(NString* path) {
    if (!path || !path_) return false;
    if (path_->length() == 0 || path->isEqual(path_.get())) return true;
    if (!path->hasPrefix(path_.get())) return false;
    return path_->hasSuffix(NSTR("/")) || path->characterAtIndex(path_->length()) == u'/';
}

double NHTTPCookie::expiryTime(double now) {
    if (hasMaxAge_) return maxAge_ <= 0 ? 0 : now + maxAge_;
    if (expires_) return std::max(0.0, expires_->timeIntervalSince1970());
    return -1;
}

bool NHTTPCookie::sharesNamesWith(NHTTPCookie* other) {
    if (cookies_->count() == 0) return true;  // nothing left to keep
    NDictionaryIterator names(other->cookies_.get(), true);
    while (NRef<NObject> name = names.next())
        if (cookies_->objectForKey(name.get())) return true;
    return false;
}

NRef<NHTTPCookie> NHTTPCookie::copyWithoutNames(NHTTPCookie* other) {
    NRef<NHTTPCookie> copy = nnew<NHTTPCookie>();
    copy->cookies_ = cookies_->mutableDictionaryCopy();
    NRef<NMutableArray> names = other->cookies_->allKeys();
    for (uint64_t i = 0; i < names->count(); ++i)
        copy->cookies_->removeObjectForKey(names->objectAtIndexNoRetain(i));
    copy->domain_ = domain_;
    copy->path_ = path_;
    copy->maxAge_ = maxAge_;
    copy->hasMaxAge_ = hasMaxAge_;
    copy->expires_ = expires_;
    copy->httpOnly_ = httpOnly_;
    copy->secure_ = secure_;
    copy->hostOnly_ = hostOnly_;
    copy->expiry_ = expiry_;
    return copy;
}

// ---- NHTTPCookieManager ----

NHTTPCookieManager::NHTTPCookieManager() : cookies_(NMutableArray::array()) {}

NRef<NHTTPCookieManager> NHTTPCookieManager::sharedManager() {
    NRef<NClassFactory> factory = NClassFactory::shared();
    return factory ? factory->singletonAs<NHTTPCookieManager>(kClass) : nullptr;
}

void* NHTTPCookieManager::cast(const char* token) {
    N_CAST_AS(NHTTPCookieManager)
    return NObject::cast(token);
}

void NHTTPCookieManager::setClock(Clock clock) {
    NLockGuard guard(lock_);
    clock_ = clock;
}

double NHTTPCookieManager::now() {
    NLockGuard guard(lock_);
    return clock_ ? clock_() : NDate::date()->timeIntervalSince1970();
}

void NHTTPCookieManager::dropExpiredLocked(double when) {
    for (uint64_t i = cookies_->count(); i > 0; --i) {
        NHTTPCookie* cookie = ncast<NHTTPCookie>(cookies_->objectAtIndexNoRetain(i - 1));
        if (cookie->expiry_ >= 0 && cookie->expiry_ <= when) cookies_->removeObjectAtIndex(i - 1);
    }
}

void NHTTPCookieManager::setCookie(NHTTPCookie* cookie) {
    if (!cookie) return;
    const double when = now();
    cookie->expiry_ = cookie->expiryTime(when);
    NLockGuard guard(lock_);
    dropExpiredLocked(when);
    for (uint64_t i = cookies_->count(); i > 0; --i) {
        NHTTPCookie* stored = ncast<NHTTPCookie>(cookies_->objectAtIndexNoRetain(i - 1));
        if (!nisEqualObjects(stored->path_.get(), cookie->path_.get()) ||
            !sameDomain(stored->domain_.get(), cookie->domain_.get()) || !stored->sharesNamesWith(cookie))
            continue;
        NRef<NHTTPCookie> rest = stored->copyWithoutNames(cookie);
        if (rest->cookies_->count() == 0)
            cookies_->removeObjectAtIndex(i - 1);
        else
            cookies_->replaceObjectAtIndexWithObject(i - 1, rest.get());
    }
    const bool expired = cookie->expiry_ >= 0 && cookie->expiry_ <= when;
    if (!expired) cookies_->addObject(cookie);
    while (cookies_->count() > kNHTTPCookieJarCapacity) cookies_->removeObjectAtIndex(0);
}

uint64_t NHTTPCookieManager::setCookiesFromHeader(NHTTPHeader* header, NURL* url) {
    if (!header || !url) return 0;
    NRef<NMutableArray> lines = header->valuesForField(NSTR("Set-Cookie"));
    uint64_t stored = 0;
    for (uint64_t i = 0; i < lines->count(); ++i) {
        NRef<NHTTPCookie> cookie = NHTTPCookie::cookieWithSetCookieValue(
            ncast<NString>(lines->objectAtIndexNoRetain(i)), url->host().get(), url->path().get());
        if (!cookie) continue;
        setCookie(cookie.get());
        ++stored;
    }
    return stored;
}

NRef<NHTTPCookie> NHTTPCookieManager::cookieForHostAndPath(NString* host, NString* path) {
    return cookieForHostPathSecure(host, path, false);
}

NRef<NHTTPCookie> NHTTPCookieManager::cookieForHostPathSecure(NString* host, NString* path,
                                                              bool secureChannel) {
    const double when = now();
    NLockGuard guard(lock_);
    dropExpiredLocked(when);
    NRef<NString> walk = path ? NRef<NString>(path) : nullptr;
    while (true) {
        for (uint64_t i = 0; i < cookies_->count(); ++i) {
            NHTTPCookie* cookie = ncast<NHTTPCookie>(cookies_->objectAtIndexNoRetain(i));
            if ((!cookie->secure_ || secureChannel) && cookie->matchesHost(host) &&
                cookie->matchesPath(walk.get()))
                return NRef<NHTTPCookie>(cookie);
        }
        if (!walk || walk->length() == 0 || walk->isEqual(NSTR("/"))) return nullptr;
        const NRange last = walk->rangeOfStringOptions(NSTR("/"), kNStringBackwards);
        if (last.location == NNotFound) return nullptr;
        walk = last.location == 0 ? NString::constantString("/") : walk->substringToIndex(last.location);
    }
}

NRef<NMutableArray> NHTTPCookieManager::cookiesForURL(NURL* url) {
    NRef<NMutableArray> found = NMutableArray::array();
    if (!url || !url->host()) return found;
    NRef<NString> scheme = url->scheme();
    const bool secureChannel = nhttpEqualsIgnoringCase(scheme.get(), NSTR("https")) ||
                               nhttpEqualsIgnoringCase(scheme.get(), NSTR("wss"));
    NRef<NString> path = url->path();
    if (!path || path->length() == 0) path = NString::constantString("/");
    const double when = now();
    std::vector<NHTTPCookie*> matches;
    NLockGuard guard(lock_);
    dropExpiredLocked(when);
    for (uint64_t i = 0; i < cookies_->count(); ++i) {
        NHTTPCookie* cookie = ncast<NHTTPCookie>(cookies_->objectAtIndexNoRetain(i));
        if ((!cookie->secure_ || secureChannel) && cookie->matchesHost(url->host().get()) &&
            cookie->matchesPath(path.get()))
            matches.push_back(cookie);
    }
    std::stable_sort(matches.begin(), matches.end(),
                     [](NHTTPCookie* a, NHTTPCookie* b) { return a->path_->length() > b->path_->length(); });
    for (NHTTPCookie* cookie : matches) found->addObject(cookie);
    return found;
}

NRef<NMutableString> NHTTPCookieManager::cookieHeaderValueForURL(NURL* url) {
    NRef<NMutableArray> cookies = cookiesForURL(url);
    if (cookies->count() == 0) return nullptr;
    NRef<NMutableString> text = NMutableString::string();
    for (uint64_t i = 0; i < cookies->count(); ++i) {
        if (i > 0) text->appendUTF8String("; ");
        text->appendString(ncast<NHTTPCookie>(cookies->objectAtIndexNoRetain(i))->cookieHeaderValue().get());
    }
    return text;
}

NRef<NArray> NHTTPCookieManager::allCookies() {
    NLockGuard guard(lock_);
    return NArray::arrayWithArray(cookies_.get());
}

void NHTTPCookieManager::removeAllCookies() {
    NLockGuard guard(lock_);
    cookies_->removeAllObjects();
}
