#include "http/NHTTPAuthChallenge.h"

#include "foundation/containers/NArray.h"
#include "foundation/containers/NDictionary.h"
#include "foundation/containers/NGUID.h"
#include "foundation/core/NLog.h"
#include "foundation/text/NString.h"
#include "http/NHTTPCredential.h"
#include "http/NHTTPHeader.h"
#include "http/NHTTPText.h"
#include "security/NMD5.h"

namespace {

constexpr const char* kDigestTag = "NHTTPDigestAuthChallenge";

// MD5 of the text's UTF-8 bytes as 32 lower-case hexadecimal digits.
NRef<NMutableString> md5Hex(NString* text) {
    return NMD5::hexStringWithString(text, false);
}

NRef<NMutableString> joined(std::initializer_list<NString*> parts) {
    NRef<NMutableString> text = NMutableString::string();
    bool first = true;
    for (NString* part : parts) {
        if (!first) text->appendCharacter(u':');
        text->appendString(part);
        first = false;
    }
    return text;
}

void appendQuotedParameter(NMutableString* value, const char* name, NString* text) {
    value->appendCFormat(", %s=", name);
    value->appendString(nhttpQuote(text).get());
}

bool hasUserAndPassword(NHTTPCredential* credential) {
    return credential && credential->user() && credential->password();
}

}  // namespace

// ---- Basic ----

NHTTPBasicAuthChallenge::NHTTPBasicAuthChallenge(NHTTPProtectionSpace* space) : space_(space) {}

void* NHTTPBasicAuthChallenge::cast(const char* token) {
    N_CAST_AS(NHTTPBasicAuthChallenge)
    if (void* p = NObject::cast(token)) return p;
    N_CAST_AS(NHTTPAuthChallenge)
    return nullptr;
}

NResult NHTTPBasicAuthChallenge::authorizationValue(NHTTPCredential* credential, NRef<NString>* value) {
    if (!hasUserAndPassword(credential)) return NResultFail;
    if (value)
        *value = NHTTPHeader::basicAuthorizationValue(credential->user().get(), credential->password().get());
    return NResultOK;
}

// ---- Digest ----

NHTTPDigestAuthChallenge::NHTTPDigestAuthChallenge(NHTTPProtectionSpace* space, NString* realm, NString* qop,
                                                   NString* nonce, NString* algorithm, NString* opaque)
    : space_(space), realm_(realm), qop_(qop), nonce_(nonce), algorithm_(algorithm), opaque_(opaque) {}

NRef<NHTTPDigestAuthChallenge> NHTTPDigestAuthChallenge::challengeWithHeaderValue(NHTTPProtectionSpace* space,
                                                                                  NString* value) {
    NRef<NMutableString> trimmed = nhttpTrim(value);
    if (!trimmed || !nhttpHasPrefixIgnoringCase(trimmed.get(), NSTR("Digest"))) return nullptr;
    NRef<NMutableDictionary> parameters = parseChallengeParameters(trimmed.get());
    return nnew<NHTTPDigestAuthChallenge>(
        space, parameters->stringForKey(NSTR("realm")).get(), parameters->stringForKey(NSTR("qop")).get(),
        parameters->stringForKey(NSTR("nonce")).get(), parameters->stringForKey(NSTR("algorithm")).get(),
        parameters->stringForKey(NSTR("opaque")).get());
}

void* NHTTPDigestAuthChallenge::cast(const char* token) {
    N_CAST_AS(NHTTPDigestAuthChallenge)
    if (void* p = NObject::cast(token)) return p;
    N_CAST_AS(NHTTPAuthChallenge)
    return nullptr;
}

void NHTTPDigestAuthChallenge::setCnonceSource(CnonceSource source) {
    cnonceSource_ = std::move(source);
}

NResult NHTTPDigestAuthChallenge::chooseQop(NRef<NString>* chosen) {
    *chosen = nullptr;
    if (!qop_) return NResultOK;
    NRef<NMutableArray> offered = qop_->componentsSeparatedByString(NSTR(","));
    for (uint64_t i = 0; i < offered->count(); ++i) {
        NRef<NMutableString> option = nhttpTrim(ncast<NString>(offered->objectAtIndexNoRetain(i)));
        if (option->isEqual(NSTR("auth"))) {
            *chosen = NString::constantString("auth");
            return NResultOK;
        }
    }
    nlog(kDigestTag, this, kNLogLevelDebug, "ha2 for qop \"%N\" is not implemented.", qop_.get());
    return NResultFail;
}

NResult NHTTPDigestAuthChallenge::authorizationValue(NString* method, NString* uri,
                                                     NHTTPCredential* credential, NRef<NString>* value) {
    if (!realm_ || !nonce_ || !hasUserAndPassword(credential)) return NResultFail;
    const bool session = algorithm_ && nhttpEqualsIgnoringCase(algorithm_.get(), NSTR("md5-sess"));
    if (algorithm_ && !session && !nhttpEqualsIgnoringCase(algorithm_.get(), NSTR("md5"))) {
        nlog(kDigestTag, this, kNLogLevelDebug, "not implemented hash algorithm \"%N\".", algorithm_.get());
        return NResultFail;
    }
    NRef<NString> qop;
    if (chooseQop(&qop) != NResultOK) return NResultFail;
    NRef<NString> cnonce = cnonceSource_ ? cnonceSource_() : NGUID::createRandom()->UUIDString();
    NRef<NString> count = NString::stringWithCFormat("%08x", nonceCount_);
    NRef<NString> user = credential->user();

    NRef<NMutableString> ha1 = md5Hex(joined({user.get(), realm_.get(), credential->password().get()}).get());
    if (session) ha1 = md5Hex(joined({ha1.get(), nonce_.get(), cnonce.get()}).get());
    NRef<NMutableString> ha2 = md5Hex(joined({method, uri}).get());
    NRef<NMutableString> response =
        qop ? md5Hex(joined({ha1.get(), nonce_.get(), count.get(), cnonce.get(), qop.get(), ha2.get()}).get())
            : md5Hex(joined({ha1.get(), nonce_.get(), ha2.get()}).get());

    NRef<NMutableString> text = NMutableString::stringWithCString("Digest username=", NStringEncodingUTF8);
    text->appendString(nhttpQuote(user.get()).get());
    appendQuotedParameter(text.get(), "realm", realm_.get());
    appendQuotedParameter(text.get(), "nonce", nonce_.get());
    appendQuotedParameter(text.get(), "uri", uri);
    if (algorithm_) text->appendFormat(NSTR(", algorithm=%N"), algorithm_.get());
    if (qop) {
        appendQuotedParameter(text.get(), "cnonce", cnonce.get());
        text->appendFormat(NSTR(", nc=%N, qop=%N"), count.get(), qop.get());
    }
    appendQuotedParameter(text.get(), "response", response.get());
    if (opaque_) appendQuotedParameter(text.get(), "opaque", opaque_.get());
    if (value) *value = text;
    ++nonceCount_;
    return NResultOK;
}

NRef<NMutableDictionary> NHTTPDigestAuthChallenge::parseChallengeParameters(NString* value) {
    NRef<NMutableDictionary> parameters = NMutableDictionary::dictionary();
    NRef<NMutableString> text = nhttpTrim(value);
    if (!text) return parameters;
    if (nhttpHasPrefixIgnoringCase(text.get(), NSTR("Digest")))
        text = nhttpTrim(text->substringFromIndex(6).get());
    NRef<NMutableArray> parts = nhttpSplitOutsideQuotes(text.get(), u',');
    if (parts->count() < 2) parts = nhttpSplitOutsideQuotes(text.get(), u' ');
    for (uint64_t i = 0; i < parts->count(); ++i) {
        NString* part = ncast<NString>(parts->objectAtIndexNoRetain(i));
        const NRange equals = part->rangeOfString(NSTR("="));
        if (equals.location == NNotFound) continue;
        NRef<NMutableString> name =
            nhttpLowercase(nhttpTrim(part->substringToIndex(equals.location).get()).get());
        if (name->length() == 0) continue;
        NRef<NMutableString> raw = nhttpTrim(part->substringFromIndex(equals.location + 1).get());
        parameters->setObjectForKey(nhttpUnquote(raw.get()).get(), name.get());
    }
    return parameters;
}
