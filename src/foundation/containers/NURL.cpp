#include "foundation/containers/NURL.h"

#include <string>

#include "foundation/containers/NArray.h"
#include "foundation/containers/NDictionary.h"
#include "foundation/containers/NNumber.h"
#include "foundation/core/NLog.h"
#include "foundation/core/NResult.h"
#include "foundation/text/NCharacterClass.h"
#include "foundation/text/NString.h"
#include "foundation/text/NUTF8.h"

namespace {

const char kNURLTag[] = "NURL";

bool isPort(int64_t value) {
    return value >= 0 && value <= 65535;
}

// The characters a path may hold as they are: unreserved, sub-delimiters, ":", "@" and "/".
bool isPathUnit(char16_t u) {
    if (nisLetterOrDigitUnit(u)) return true;
    switch (u) {
        case u'-':
        case u'.':
        case u'_':
        case u'~':
        case u'!':
        case u'$':
        case u'&':
        case u'\'':
        case u'(':
        case u')':
        case u'*':
        case u'+':
        case u',':
        case u';':
        case u'=':
        case u':':
        case u'@':
        case u'/':
            return true;
        default:
            return false;
    }
}

// Writes the decoded path with every other character as "%XX" per UTF-8 byte (a lone surrogate as
// the replacement character).
void appendEscapedPath(NMutableString* out, NString* path) {
    const char16_t* u = path->characters();
    uint64_t n = path->length();
    std::u16string text;
    text.reserve(n);
    for (uint64_t i = 0; i < n;) {
        if (isPathUnit(u[i])) {
            text.push_back(u[i++]);
            continue;
        }
        uint64_t units = (u[i] >= 0xD800 && u[i] <= 0xDBFF && i + 1 < n) ? 2 : 1;
        char bytes[12];
        uint64_t consumed = 0, written = 0;
        if (!nutf16ToUTF8(u + i, units, true, bytes, &consumed, &written) || consumed != units) {
            const char replacement[] = "\xEF\xBF\xBD";
            written = 3;
            for (int k = 0; k < 3; ++k) bytes[k] = replacement[k];
            units = 1;
        }
        for (uint64_t k = 0; k < written; ++k) {
            char16_t digits[2];
            nhexDigitsForByte(static_cast<uint8_t>(bytes[k]), digits, 1);
            text.push_back(u'%');
            text.push_back(digits[0]);
            text.push_back(digits[1]);
        }
        i += units;
    }
    out->appendCharacters(text.data(), text.size());
}

// A letter, then letters, digits, "+", "-" and ".": anything else before the first ":" means the
// text has no scheme at all (a bare host name with a path, for example).
bool isScheme(NString* s) {
    if (s->length() == 0 || !nisLetterUnit(s->characterAtIndex(0))) return false;
    for (uint64_t i = 1; i < s->length(); ++i) {
        char16_t u = s->characterAtIndex(i);
        if (!nisLetterOrDigitUnit(u) && u != u'+' && u != u'-' && u != u'.') return false;
    }
    return true;
}

bool isEmpty(NString* s) {
    return !s || s->length() == 0;
}

uint64_t firstIndexOf(NString* s, char16_t unit) {
    for (uint64_t i = 0; i < s->length(); ++i)
        if (s->characterAtIndex(i) == unit) return i;
    return NNotFound;
}

uint64_t lastIndexOf(NString* s, char16_t unit) {
    for (uint64_t i = s->length(); i-- > 0;)
        if (s->characterAtIndex(i) == unit) return i;
    return NNotFound;
}

}  // namespace

// ---- creation ----

NRef<NURL> NURL::URLWithString(NString* text) {
    NRef<NURL> url = NRef<NURL>::adoptNew(new NURL());
    if (!url->parse(text)) return nullptr;
    return url;
}

NRef<NURL> NURL::URLWithComponents(NString* scheme, NString* host, NNumber* port, NString* path,
                                   NString* query, NString* user, NString* password) {
    NRef<NURL> url = NRef<NURL>::adoptNew(new NURL());
    if (!url->initWithComponents(scheme, host, port, path, query, user, password)) return nullptr;
    return url;
}

bool NURL::initWithComponents(NString* scheme, NString* host, NNumber* port, NString* path, NString* query,
                              NString* user, NString* password) {
    if (port && (!port->isInteger() || !isPort(port->longLongValue()))) return false;
    scheme_ = NRef<NString>(scheme);
    host_ = NRef<NString>(host);
    port_ = NRef<NNumber>(port);
    path_ = NRef<NString>(path);
    query_ = NRef<NString>(query);
    user_ = NRef<NString>(user);
    password_ = NRef<NString>(password);
    return true;
}

NRef<NNumber> NURL::defaultPortForScheme(NString* scheme) {
    if (!scheme) return nullptr;
    static const struct {
        const char* scheme;
        int32_t port;
    } kDefaults[] = {{"http", 80},  {"ws", 80},  {"https", 443}, {"wss", 443},
                     {"vnc", 5900}, {"ssh", 22}, {"rdp", 3389}};
    for (const auto& entry : kDefaults)
        if (scheme->compareCString(entry.scheme, NStringEncodingUTF8) == 0)
            return NNumber::numberWithInt(entry.port);
    return nullptr;
}

bool NURL::parse(NString* text) {
    if (!text) return false;
    uint64_t colon = firstIndexOf(text, u':');
    if (colon == NNotFound) return false;
    scheme_ = text->substringToIndex(colon);
    if (!isScheme(scheme_.get())) return false;
    NRef<NString> rest = text->substringFromIndex(colon + 1);

    // The first "#" starts the fragment and the first "?" before it the query: a query or a fragment
    // may hold "?" itself (a redirect address as a parameter, for example).
    uint64_t hash = firstIndexOf(rest.get(), u'#');
    if (hash != NNotFound) {
        fragment_ = rest->substringFromIndex(hash + 1);
        rest = rest->substringToIndex(hash);
    }
    uint64_t question = firstIndexOf(rest.get(), u'?');
    if (question != NNotFound) {
        query_ = rest->substringFromIndex(question + 1);
        rest = rest->substringToIndex(question);
    }

    if (rest->length() == 0 || rest->characterAtIndex(0) != u'/') return false;
    if (rest->length() < 2 || rest->characterAtIndex(1) != u'/') {
        nlog(kNURLTag, this, kNLogLevelDebug, "notimpl");
        return false;
    }
    rest = rest->substringFromIndex(2);

    NRef<NString> authority;
    uint64_t slash = firstIndexOf(rest.get(), u'/');
    if (slash == NNotFound) {
        path_ = NString::string();
        authority = rest;
    } else {
        authority = rest->substringToIndex(slash);
        NRef<NMutableString> path = rest->substringFromIndex(slash)->mutableCopyString();
        // Only "%XX" escapes are decoded in a path; a "+" is a plus sign there.
        if (nremovePercentEscapesKeepingPlus(path.get(), NStringEncodingUTF8) != NResultOK) return false;
        path_ = path->copyString();
    }

    // The last "@" ends the user information: a user name that is a mail address, or a password
    // written with an "@" of its own, stays whole instead of spilling into the host.
    uint64_t at = lastIndexOf(authority.get(), u'@');
    if (at != NNotFound) {
        NRef<NString> userInfo = authority->substringToIndex(at);
        authority = authority->substringFromIndex(at + 1);
        uint64_t separator = firstIndexOf(userInfo.get(), u':');
        if (separator == NNotFound) {
            user_ = userInfo;
        } else {
            user_ = userInfo->substringToIndex(separator);
            password_ = userInfo->substringFromIndex(separator + 1);
        }
    }

    NRef<NString> portText;
    if (authority->length() > 2 && authority->characterAtIndex(0) == u'[') {
        uint64_t close = firstIndexOf(authority.get(), u']');
        if (close == NNotFound) return false;
        host_ = authority->substringToIndex(close + 1);
        if (close + 1 < authority->length()) {
            // After the bracketed address only ":port" may follow.
            if (authority->characterAtIndex(close + 1) != u':') return false;
            portText = authority->substringFromIndex(close + 2);
        }
    } else {
        uint64_t separator = lastIndexOf(authority.get(), u':');
        if (separator == NNotFound) {
            host_ = authority;
        } else {
            host_ = authority->substringToIndex(separator);
            portText = authority->substringFromIndex(separator + 1);
        }
        // An IPv6 address without its brackets: its last group would read as the port.
        if (firstIndexOf(host_.get(), u':') != NNotFound) return false;
    }

    if (portText) {
        int64_t value = 0;
        if (portText->getIntegerValue(10, &value) != NResultOK || !isPort(value)) return false;
        port_ = NNumber::numberWithLongLong(value);
    } else {
        port_ = defaultPortForScheme(scheme_.get());
    }
    return true;
}

NRef<NNumber> NURL::port() const {
    return port_;
}

// ---- composition ----

NRef<NMutableString> NURL::compose(bool withAuthority, bool redactPassword) {
    NRef<NMutableString> out = NMutableString::string();
    if (withAuthority) {
        out->appendString(scheme_.get());
        out->appendUTF8String("://");
        if (user_) {
            out->appendString(user_.get());
            if (password_) {
                out->appendCharacter(u':');
                if (redactPassword)
                    out->appendUTF8String(kNLogRedacted);
                else
                    out->appendString(password_.get());
            }
            out->appendCharacter(u'@');
        }
        if (host_) {
            // An IPv6 address given without its brackets gets them, or its colons would read as a port.
            bool bare6 = firstIndexOf(host_.get(), u':') != NNotFound && !host_->hasPrefix(NSTR("["));
            if (bare6) out->appendCharacter(u'[');
            out->appendString(host_.get());
            if (bare6) out->appendCharacter(u']');
        }
        if (port_) {
            NRef<NNumber> standard = defaultPortForScheme(scheme_.get());
            if (!standard || standard->longLongValue() != port_->longLongValue())
                out->appendCFormat(":%d", port_->intValue());
        }
    }
    if (!isEmpty(path_.get())) {
        // A path given without its leading "/" would otherwise run into the host ("http://h" and "x"
        // written as "http://hx") or start a request target that is no path.
        if (path_->characterAtIndex(0) != u'/') out->appendCharacter(u'/');
        appendEscapedPath(out.get(), path_.get());
    } else if (!withAuthority)
        out->appendCharacter(u'/');
    if (!isEmpty(query_.get())) {
        out->appendCharacter(u'?');
        out->appendString(query_.get());
    }
    if (!isEmpty(fragment_.get())) {
        out->appendCharacter(u'#');
        out->appendString(fragment_.get());
    }
    return out;
}

NRef<NString> NURL::absoluteString() {
    return compose(true, false);
}

NRef<NString> NURL::pathAndQuery() {
    return compose(false, false);
}

// ---- query parameters ----

NRef<NMutableDictionary> NURL::dictionaryWithQueryString(NString* query) {
    NRef<NMutableDictionary> parameters = NMutableDictionary::dictionary();
    if (isEmpty(query)) return parameters;
    NRef<NMutableArray> pieces = query->componentsSeparatedByString(NSTR("&"));
    for (uint64_t i = 0; i < pieces->count(); ++i) {
        NString* piece = ncast<NString>(pieces->objectAtIndexNoRetain(i));
        uint64_t equals = firstIndexOf(piece, u'=');
        if (equals == NNotFound) continue;
        // Removing the escapes also turns every "+" into a space.
        NRef<NString> key =
            piece->substringToIndex(equals)->stringByRemovingPercentEscapes(NStringEncodingUTF8);
        NRef<NString> value =
            piece->substringFromIndex(equals + 1)->stringByRemovingPercentEscapes(NStringEncodingUTF8);
        if (!key || !value) continue;
        parameters->setObjectForKey(value.get(), key.get());
    }
    return parameters;
}

NRef<NMutableString> NURL::queryStringWithDictionary(NDictionary* dictionary) {
    NRef<NMutableString> out = NMutableString::string();
    if (!dictionary) return out;
    NDictionaryIterator keys(dictionary, true);
    while (NRef<NObject> keyObject = keys.next()) {
        NString* key = ncast<NString>(keyObject.get());
        if (!key) continue;
        if (out->length() > 0) out->appendCharacter(u'&');
        out->appendString(key->stringByAddingPercentEscapes(NStringEncodingUTF8).get());
        NRef<NString> value = ncast<NString>(dictionary->objectForKey(key));
        if (!value) continue;
        NRef<NMutableString> escaped = value->stringByAddingPercentEscapes(NStringEncodingUTF8);
        if (escaped->length() == 0) continue;
        out->appendCharacter(u'=');
        out->appendString(escaped.get());
    }
    return out;
}

NRef<NDictionary> NURL::queryParameters() {
    NRef<NMutableDictionary> fromQuery = query_ ? dictionaryWithQueryString(query_.get()) : nullptr;
    NRef<NMutableDictionary> fromFragment = fragment_ ? dictionaryWithQueryString(fragment_.get()) : nullptr;
    if (fromQuery && fromFragment) {
        NRef<NMutableDictionary> merged = NMutableDictionary::dictionaryWithDictionary(fromQuery.get());
        merged->addEntriesFromDictionary(fromFragment.get());
        return merged;
    }
    if (fromQuery) return fromQuery;
    return fromFragment;
}

// ---- object operations ----

void* NURL::cast(const char* token) {
    N_CAST_AS(NURL)
    return NObject::cast(token);
}

bool NURL::isEqual(MObject* other) {
    NURL* url = ncast<NURL>(other);
    if (!url) return false;
    return absoluteString()->isEqual(url->absoluteString().get());
}

// From the absolute string, like equality: URLs that compare equal (an explicit default port, an
// empty or missing path) hash alike.
uint64_t NURL::hash() {
    return absoluteString()->hash();
}

NRef<NString> NURL::description() {
    NRef<NMutableString> text = compose(true, true);
    return NString::stringWithCFormat("<url: %N>", text.get());
}

NRef<NObject> NURL::copy() {
    return URLWithString(absoluteString().get());
}
