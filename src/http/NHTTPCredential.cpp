#include "http/NHTTPCredential.h"

#include "foundation/containers/NDictionary.h"
#include "foundation/containers/NNumber.h"
#include "foundation/containers/NURL.h"
#include "foundation/core/NLog.h"
#include "foundation/text/NString.h"

// ---- NHTTPCredential ----

NHTTPCredential::NHTTPCredential(NString* user, NString* password) : user_(user), password_(password) {}

NRef<NHTTPCredential> NHTTPCredential::credentialWithUser(NString* user, NString* password) {
    return nnew<NHTTPCredential>(user, password);
}

void* NHTTPCredential::cast(const char* token) {
    N_CAST_AS(NHTTPCredential)
    return NObject::cast(token);
}

NRef<NString> NHTTPCredential::description() {
    return NString::stringWithCFormat("<NHTTPCredential user: %N password: %s>", user_.get(), kNLogRedacted);
}

// ---- NHTTPProtectionSpace ----

NHTTPProtectionSpace::NHTTPProtectionSpace(NString* host, int32_t port, NString* protocol, NString* realm,
                                           NString* authenticationMethod)
    : host_(host), port_(port), protocol_(protocol), realm_(realm), method_(authenticationMethod) {}

NRef<NHTTPProtectionSpace> NHTTPProtectionSpace::spaceWithURL(NURL* url, NString* authenticationMethod) {
    if (!url) return nullptr;
    NRef<NNumber> port = url->port();
    return nnew<NHTTPProtectionSpace>(url->host().get(), port ? port->intValue() : 0, url->scheme().get(),
                                      url->pathAndQuery().get(), authenticationMethod);
}

void* NHTTPProtectionSpace::cast(const char* token) {
    N_CAST_AS(NHTTPProtectionSpace)
    return NObject::cast(token);
}

bool NHTTPProtectionSpace::isEqual(MObject* other) {
    NHTTPProtectionSpace* space = ncast<NHTTPProtectionSpace>(other);
    if (!space) return false;
    return nisEqualObjects(host_.get(), space->host_.get()) && port_ == space->port_ &&
           nisEqualObjects(protocol_.get(), space->protocol_.get()) &&
           nisEqualObjects(realm_.get(), space->realm_.get()) &&
           nisEqualObjects(method_.get(), space->method_.get());
}

uint64_t NHTTPProtectionSpace::hash() {
    uint64_t value = static_cast<uint64_t>(static_cast<uint32_t>(port_));
    NString* parts[] = {protocol_.get(), method_.get(), realm_.get(), host_.get()};
    for (NString* part : parts)
        if (part) value ^= part->hash();
    return value;
}

NRef<NString> NHTTPProtectionSpace::description() {
    return NString::stringWithCFormat("<NHTTPProtectionSpace host: %N port: %d proto: %N realm: %N auth: %N>",
                                      host_.get(), port_, protocol_.get(), realm_.get(), method_.get());
}

// ---- NHTTPCredentialStorage ----

NHTTPCredentialStorage::NHTTPCredentialStorage() : spaces_(NMutableDictionary::dictionary()) {}

void* NHTTPCredentialStorage::cast(const char* token) {
    N_CAST_AS(NHTTPCredentialStorage)
    return NObject::cast(token);
}

NRef<NMutableDictionary> NHTTPCredentialStorage::credentialsForProtectionSpace(NHTTPProtectionSpace* space) {
    return space ? spaces_->objectOfClassForKey<NMutableDictionary>(space) : nullptr;
}

void NHTTPCredentialStorage::setCredentialForProtectionSpace(NHTTPCredential* credential,
                                                             NHTTPProtectionSpace* space) {
    if (!credential || !space || !credential->user()) return;
    NRef<NMutableDictionary> credentials = credentialsForProtectionSpace(space);
    if (!credentials) {
        credentials = NMutableDictionary::dictionary();
        spaces_->setObjectForKey(credentials.get(), space);
    }
    credentials->setObjectForKey(credential, credential->user().get());
}

void NHTTPCredentialStorage::removeCredentialsForProtectionSpace(NHTTPProtectionSpace* space) {
    if (space) spaces_->removeObjectForKey(space);
}
