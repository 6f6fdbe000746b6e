// HTTP authentication data: a user name with its password (`NHTTPCredential`), the protected area a
// credential answers for (`NHTTPProtectionSpace`), and credentials kept per protected area
// (`NHTTPCredentialStorage`). Nothing here is written to disk or to the keychain.
//
// Credentials and protection spaces never change after they are made and may be shared between
// threads; a credential's description never shows its password. A storage has no lock: one thread at
// a time.
#pragma once

#include <cstdint>

#include "foundation/core/NObject.h"
#include "foundation/text/NString.h"

class NMutableDictionary;
class NURL;

class NHTTPCredential : public NObject {
    N_OBJECT(NHTTPCredential)
public:
    NHTTPCredential(NString* user, NString* password);
    static NRef<NHTTPCredential> credentialWithUser(NString* user, NString* password);

    void* cast(const char* token) override;
    // "<NHTTPCredential user: ... password: <REDACTED>>".
    NRef<NString> description() override;

    NRef<NString> user() { return user_; }
    NRef<NString> password() { return password_; }

protected:
    ~NHTTPCredential() override = default;

private:
    NRef<NString> user_;
    NRef<NString> password_;
};

// The area a credential answers for: host, port, scheme, realm and the method ("httpbasic" or
// "httpdigest"). Equal spaces hash alike, so a space can key a dictionary.
class NHTTPProtectionSpace : public NObject {
    N_OBJECT(NHTTPProtectionSpace)
public:
    NHTTPProtectionSpace(NString* host, int32_t port, NString* protocol, NString* realm,
                         NString* authenticationMethod);
    // The space of a request URL: its host, port and scheme, with the URL's path, query and fragment
    // as realm.
    static NRef<NHTTPProtectionSpace> spaceWithURL(NURL* url, NString* authenticationMethod);

    void* cast(const char* token) override;
    // Another space with equal host, port, protocol, realm and method.
    bool isEqual(MObject* other) override;
    uint64_t hash() override;
    // "<NHTTPProtectionSpace host: h port: 80 proto: http realm: /x auth: httpdigest>".
    NRef<NString> description() override;

    NRef<NString> host() { return host_; }
    int32_t port() const { return port_; }
    NRef<NString> protocol() { return protocol_; }
    NRef<NString> realm() { return realm_; }
    NRef<NString> authenticationMethod() { return method_; }

protected:
    ~NHTTPProtectionSpace() override = default;

private:
    NRef<NString> host_;
    int32_t port_;
    NRef<NString> protocol_;
    NRef<NString> realm_;
    NRef<NString> method_;
};

class NHTTPCredentialStorage : public NObject {
    N_OBJECT(NHTTPCredentialStorage)
public:
    NHTTPCredentialStorage();

    void* cast(const char* token) override;

    // User name -> credential for the space (retained), or null.
    NRef<NMutableDictionary> credentialsForProtectionSpace(NHTTPProtectionSpace* space);
    // Stores the credential under its user name for the space (replacing one of the same user name).
    void setCredentialForProtectionSpace(NHTTPCredential* credential, NHTTPProtectionSpace* space);
    // Drops the space with all its credentials.
    void removeCredentialsForProtectionSpace(NHTTPProtectionSpace* space);

protected:
    ~NHTTPCredentialStorage() override = default;

private:
    NRef<NMutableDictionary> spaces_;
};
