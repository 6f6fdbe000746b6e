// URLs of the hierarchical form "scheme://user:password@host:port/path?query#fragment", split into
// their components. A URL never changes after it is made.
//
// The scheme is a letter followed by letters, digits, "+", "-" or "."; the user information ends at
// the last "@" of the authority; an IPv6 host needs its brackets.
//
// The path is kept percent-decoded ("%20" becomes a space; a "+" stays a "+") and is escaped again
// when the URL is written (after a "/" when it lacks one), so a path holding "%", "?", "#" or spaces
// reads back the same. Every other component is kept as written. The port is the explicit one (0 to
// 65535), else the scheme's default. The description shows "<REDACTED>" in place of a password.
#pragma once

#include "foundation/core/NObject.h"

class NDictionary;
class NMutableDictionary;
class NMutableString;
class NNumber;
class NString;

class NURL : public NObject {
    N_OBJECT(NURL)
public:
    // Every component null.
    NURL() = default;

    // ---- creation: each hands back a retained URL ----
    // Null when the text does not parse.
    static NRef<NURL> URLWithString(NString* text);
    // The components as given (the path decoded); the fragment is null. Null when the port lies
    // outside 0 to 65535.
    static NRef<NURL> URLWithComponents(NString* scheme, NString* host, NNumber* port, NString* path,
                                        NString* query, NString* user, NString* password);
    // Fills a URL made with every component null; false (nothing stored) for a port outside 0 to 65535.
    bool initWithComponents(NString* scheme, NString* host, NNumber* port, NString* path, NString* query,
                            NString* user, NString* password);
    // Fills a URL made with every component null from the text: true when it parses. A refused text
    // may leave some components set.
    bool parse(NString* text);

    // 80 for "http" and "ws", 443 for "https" and "wss", 5900 "vnc", 22 "ssh", 3389 "rdp" (exact
    // spelling); null for other schemes.
    static NRef<NNumber> defaultPortForScheme(NString* scheme);

    // ---- components, each retained, null when absent ----
    NRef<NString> scheme() const { return scheme_; }
    NRef<NString> host() const { return host_; }
    NRef<NNumber> port() const;
    NRef<NString> path() const { return path_; }
    NRef<NString> query() const { return query_; }
    NRef<NString> user() const { return user_; }
    NRef<NString> password() const { return password_; }
    NRef<NString> fragment() const { return fragment_; }

    // The whole text; the port only when it differs from the scheme's default.
    NRef<NString> absoluteString();
    // Path ("/" when empty), query and fragment.
    NRef<NString> pathAndQuery();
    // The query's parameters, overwritten by the fragment's where both name a key; null when the URL
    // has neither.
    NRef<NDictionary> queryParameters();

    // "a=1&b=x+y": keys and values with "+" as a space and percent escapes decoded; a piece without
    // "=" (or that does not decode) is skipped, a later key replaces an earlier one.
    static NRef<NMutableDictionary> dictionaryWithQueryString(NString* query);
    // The string keys in the dictionary's order, each "key=value" escaped ("key" alone when the value
    // is no string or is empty), joined by "&".
    static NRef<NMutableString> queryStringWithDictionary(NDictionary* dictionary);

    // ---- object operations ----
    void* cast(const char* token) override;
    // Another URL with the same absolute string.
    bool isEqual(MObject* other) override;
    // The absolute string's hash.
    uint64_t hash() override;
    // "<url: ...>" with "<REDACTED>" in place of the password.
    NRef<NString> description() override;
    // The absolute string parsed again.
    NRef<NObject> copy() override;

protected:
    ~NURL() override = default;

private:
    NRef<NMutableString> compose(bool withAuthority, bool redactPassword);

    NRef<NString> scheme_;
    NRef<NString> host_;
    NRef<NNumber> port_;
    NRef<NString> query_;
    NRef<NString> path_;
    NRef<NString> user_;
    NRef<NString> password_;
    NRef<NString> fragment_;
};
