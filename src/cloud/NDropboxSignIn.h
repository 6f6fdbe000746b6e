// Signing in to the Dropbox service (OAuth 2.0, implicit grant: "response_type" "token") for a type-2
// cloud file storage, whose `setSyncEnabled` takes the token. Nothing here keeps the token.
//
// Each sign-in starts with a new random state value (`ndropboxNewState`), which goes out with the
// authorisation page's URL (or as the connect URL's nonce) and must come back unchanged with the
// answer: an answer that carries another state, or none, was not asked for by this program (another
// page can send the browser to the redirect URL with a token of its own choosing) and gives no token.
//
// The program's application key with the service is kNDropboxAppKey; its redirect scheme is "db-" and
// the key, and the authorisation page redirects to that scheme with the host "quendal".
#pragma once

#include "foundation/containers/NDictionary.h"
#include "foundation/containers/NURL.h"
#include "foundation/core/NObject.h"
#include "foundation/text/NString.h"

constexpr char kNDropboxAppKey[] = "k3qzt7wbn0xvrh4";
constexpr char kNDropboxRedirectHost[] = "quendal";
// The service's web host of the authorisation page.
constexpr char kNDropboxWebHost[] = "www.dropbox.com";

// A new state value: 32 lower-case hexadecimal digits of random bytes; null when the system's random
// generator fails.
NRef<NString> ndropboxNewState();
// The authorisation page's URL with the state value (printed on the debug output); null without a state.
NRef<NURL> ndropboxAuthorizeURL(NString* state);
// A connect URL for the service's installed application under the caller's scheme: host "1", path
// "/connect", and with a nonce the query "k" (the key), "s" (empty) and "state" ("oauth2:" and the nonce).
NRef<NURL> ndropboxConnectURL(NString* scheme, NString* nonce);
// Whether the URL comes back to this program: its scheme is exactly the redirect scheme.
bool ndropboxIsRedirectURL(NURL* url);
// The answer of a redirect URL, as a new dictionary: "accessToken" with the token, "errorDescription"
// with the service's error text ("+" read as a space). Empty unless the answer carries the expected
// state: "state" equal to it for the authorisation page, "oauth2:" and it for the installed application.
NRef<NMutableDictionary> ndropboxTokenFromRedirectURL(NURL* url, NString* expectedState);
