// Answers to a "WWW-Authenticate" challenge: the "Authorization" value for a user name and password.
//
// `NHTTPDigestAuthChallenge` is HTTP Digest (RFC 2617) with MD5 and MD5-sess and the quality of
// protection "auth" (chosen when the server offers it among others); `NHTTPBasicAuthChallenge` is
// Basic (RFC 7617). Both answer to the interface `NHTTPAuthChallenge`, under which the client
// connection hands challenges to its owner.
//
// Digest values carry the nonce count as eight hexadecimal digits, a fresh client nonce each (from the
// system's random generator unless a test supplies its own), and echo the server's "opaque" and
// "algorithm", as servers check. The count rises by one after each value made.
//
// No value, password or response is ever logged. No lock: one thread at a time (the client connection
// uses a challenge on the main thread).
#pragma once

#include <cstdint>
#include <functional>

#include "foundation/core/NObject.h"
#include "foundation/core/NResult.h"
#include "foundation/text/NString.h"
#include "http/NHTTPCredential.h"

class NMutableDictionary;

class NHTTPAuthChallenge : public virtual MObject {
    N_INTERFACE(NHTTPAuthChallenge)
public:
    // The space the challenge came for.
    virtual NRef<NHTTPProtectionSpace> protectionSpace() = 0;

protected:
    ~NHTTPAuthChallenge() override = default;
};

class NHTTPBasicAuthChallenge : public NObject, public NHTTPAuthChallenge {
    N_OBJECT(NHTTPBasicAuthChallenge)
public:
    explicit NHTTPBasicAuthChallenge(NHTTPProtectionSpace* space);

    void* cast(const char* token) override;
    NRef<NHTTPProtectionSpace> protectionSpace() override { return space_; }

    // "Basic " and the base64 text of user ":" password: 0, or NResultFail (nothing written) when the
    // credential lacks a user name or a password (an empty password counts as one).
    NResult authorizationValue(NHTTPCredential* credential, NRef<NString>* value);

protected:
    ~NHTTPBasicAuthChallenge() override = default;

private:
    NRef<NHTTPProtectionSpace> space_;
};

class NHTTPDigestAuthChallenge : public NObject, public NHTTPAuthChallenge {
    N_OBJECT(NHTTPDigestAuthChallenge)
public:
    // Makes the client nonce of one value.
    using CnonceSource = std::function<NRef<NString>()>;

    NHTTPDigestAuthChallenge(NHTTPProtectionSpace* space, NString* realm, NString* qop, NString* nonce,
                             NString* algorithm, NString* opaque = nullptr);
    // The challenge of a "WWW-Authenticate" value that starts with "Digest"; null for another scheme.
    static NRef<NHTTPDigestAuthChallenge> challengeWithHeaderValue(NHTTPProtectionSpace* space,
                                                                   NString* value);

    void* cast(const char* token) override;
    NRef<NHTTPProtectionSpace> protectionSpace() override { return space_; }

    // The "Authorization" value for the request's method and target ("uri": the request URL without
    // scheme, user, host and port). 0; NResultFail (nothing written, the count unchanged) without realm,
    // nonce, user name or password, for an algorithm other than MD5 and MD5-sess, or a quality of
    // protection without "auth".
    NResult authorizationValue(NString* method, NString* uri, NHTTPCredential* credential,
                               NRef<NString>* value);

    // The parameters of a challenge value ("Digest realm=\"x\", nonce=\"y\", ..."), names in lower case,
    // quoted values unquoted. Commas and equals signs inside quotes belong to the value; a value without
    // commas is split at spaces instead; a part without "=" is skipped; a later name replaces an earlier.
    static NRef<NMutableDictionary> parseChallengeParameters(NString* value);

    // Replaces the client-nonce source (tests); an empty function restores the random one.
    void setCnonceSource(CnonceSource source);
    int32_t nonceCount() const { return nonceCount_; }
    NRef<NString> realm() { return realm_; }
    NRef<NString> qop() { return qop_; }
    NRef<NString> nonce() { return nonce_; }
    NRef<NString> algorithm() { return algorithm_; }
    NRef<NString> opaque() { return opaque_; }

protected:
    ~NHTTPDigestAuthChallenge() override = default;

private:
    // The quality of protection to answer with: "auth", null when the challenge names none, or a
    // failure when it names only others.
    NResult chooseQop(NRef<NString>* chosen);

    NRef<NHTTPProtectionSpace> space_;
    NRef<NString> realm_;
    NRef<NString> qop_;
    NRef<NString> nonce_;
    int32_t nonceCount_ = 1;
    NRef<NString> algorithm_;
    NRef<NString> opaque_;
    CnonceSource cnonceSource_;
};
