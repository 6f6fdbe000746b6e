#include "cloud/NDropboxSignIn.h"

#include "foundation/NLocale.h"
#include "foundation/containers/NArray.h"
#include "foundation/core/NDebug.h"
#include "foundation/core/NLog.h"
#include "foundation/core/NRandom.h"

namespace {

constexpr char kDropboxSignInTag[] = "CloudFileStg";
constexpr uint64_t kStateBytes = 16;

NRef<NString> redirectScheme() {
    return NString::stringWithCFormat("db-%s", kNDropboxAppKey);
}

bool isSet(NString* text) {
    return text && text->length() > 0;
}

// Compares the texts without stopping at the first difference.
bool sameState(NString* given, NString* expected) {
    if (!given || !isSet(expected) || given->length() != expected->length()) return false;
    char16_t difference = 0;
    for (uint64_t i = 0; i < given->length(); ++i)
        difference = char16_t(difference | (given->characterAtIndex(i) ^ expected->characterAtIndex(i)));
    return difference == 0;
}

}  // namespace

NRef<NString> ndropboxNewState() {
    uint8_t bytes[kStateBytes];
    if (nrandomBytesOrFail(bytes, sizeof bytes).failed()) return nullptr;
    NRef<NMutableString> text = NMutableString::string();
    for (uint8_t byte : bytes) text->appendCFormat("%02x", byte);
    return text;
}

NRef<NURL> ndropboxAuthorizeURL(NString* state) {
    if (!isSet(state)) return nullptr;
    NRef<NString> redirectText =
        NString::stringWithCFormat("%N://%s", redirectScheme().get(), kNDropboxRedirectHost);
    NRef<NURL> redirect = NURL::URLWithString(redirectText.get());
    NRef<NString> redirectURI = redirect ? redirect->absoluteString() : redirectText;
    NRef<NString> locale = NLocale::currentLocale();
    NRef<NMutableDictionary> query = NMutableDictionary::dictionary();
    query->setObjectForKey(NSTR("token"), NSTR("response_type"));
    query->setObjectForKey(NString::stringWithUTF8String(kNDropboxAppKey).get(), NSTR("client_id"));
    query->setObjectForKey(redirectURI.get(), NSTR("redirect_uri"));
    query->setObjectForKey(NSTR("false"), NSTR("disable_signup"));
    query->setObjectForKey(isSet(locale.get()) ? locale.get() : NSTR("en"), NSTR("locale"));
    query->setObjectForKey(state, NSTR("state"));
    NRef<NMutableString> queryText = NURL::queryStringWithDictionary(query.get());
    NRef<NURL> url =
        NURL::URLWithComponents(NSTR("https"), NString::stringWithUTF8String(kNDropboxWebHost).get(), nullptr,
                                NSTR("/oauth2/authorize"), queryText.get(), nullptr, nullptr);
    if (url) ndebugPrint(NSTR("%N"), url.get());
    return url;
}

NRef<NURL> ndropboxConnectURL(NString* scheme, NString* nonce) {
    NRef<NMutableString> queryText = NMutableString::string();
    if (nonce) {
        NRef<NMutableDictionary> query = NMutableDictionary::dictionary();
        query->setObjectForKey(NString::stringWithUTF8String(kNDropboxAppKey).get(), NSTR("k"));
        query->setObjectForKey(NSTR(""), NSTR("s"));
        query->setObjectForKey(NString::stringWithCFormat("oauth2:%N", nonce).get(), NSTR("state"));
        queryText = NURL::queryStringWithDictionary(query.get());
    }
    NRef<NURL> url = NURL::URLWithComponents(scheme, NSTR("1"), nullptr, NSTR("/connect"), queryText.get(),
                                             nullptr, nullptr);
    if (url) ndebugPrint(NSTR("%N"), url.get());
    return url;
}

bool ndropboxIsRedirectURL(NURL* url) {
    NRef<NString> scheme = url ? url->scheme() : nullptr;
    return scheme && scheme->isEqual(redirectScheme().get());
}

NRef<NMutableDictionary> ndropboxTokenFromRedirectURL(NURL* url, NString* expectedState) {
    NRef<NMutableDictionary> result = NMutableDictionary::dictionary();
    NRef<NDictionary> parameters = url ? url->queryParameters() : nullptr;
    if (!parameters) return result;
    NRef<NString> host = url->host();
    NRef<NString> token;
    if (host && host->compareCString(kNDropboxRedirectHost, NStringEncodingUTF8) == 0) {
        if (!sameState(parameters->stringForKey(NSTR("state")).get(), expectedState)) {
            nlog(kDropboxSignInTag, nullptr, kNLogLevelWarn,
                 "a sign-in answer without the state this program sent, ignored.");
            return result;
        }
        token = parameters->stringForKey(NSTR("access_token"));
        NRef<NString> error = parameters->stringForKey(NSTR("error_description"));
        if (error)
            result->setObjectForKey(error->stringByReplacingOccurrencesOfString(NSTR("+"), NSTR(" ")).get(),
                                    NSTR("errorDescription"));
    } else {
        NRef<NString> state = parameters->stringForKey(NSTR("state"));
        NRef<NMutableArray> parts = state ? state->componentsSeparatedByString(NSTR(":")) : nullptr;
        NString* prefix =
            parts && parts->count() == 2 ? ncast<NString>(parts->objectAtIndexNoRetain(0)) : nullptr;
        NString* nonce =
            parts && parts->count() == 2 ? ncast<NString>(parts->objectAtIndexNoRetain(1)) : nullptr;
        if (prefix && prefix->compareCString("oauth2", NStringEncodingUTF8) == 0 &&
            sameState(nonce, expectedState))
            token = parameters->stringForKey(NSTR("oauth_token_secret"));
        else
            nlog(kDropboxSignInTag, nullptr, kNLogLevelWarn,
                 "a sign-in answer without the state this program sent, ignored.");
    }
    if (token) result->setObjectForKey(token.get(), NSTR("accessToken"));
    return result;
}
