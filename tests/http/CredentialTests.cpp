// Credentials, protection spaces and the credential storage.
#include <gtest/gtest.h>

#include <string>

#include "foundation/containers/NDictionary.h"
#include "foundation/containers/NURL.h"
#include "http/HTTPTestSupport.h"
#include "http/NHTTPCredential.h"

namespace {

NRef<NHTTPProtectionSpace> spaceFor(const char* url, const char* method) {
    return NHTTPProtectionSpace::spaceWithURL(NURL::URLWithString(str(url).get()).get(), str(method).get());
}

}  // namespace

TEST(ProtectionSpaces, EqualityAndHash) {
    NRef<NHTTPProtectionSpace> a = spaceFor("http://h.example/api?x=1", "httpdigest");
    NRef<NHTTPProtectionSpace> b = spaceFor("http://h.example/api?x=1", "httpdigest");
    EXPECT_TRUE(a->isEqual(b.get()));
    EXPECT_EQ(a->hash(), b->hash());
    EXPECT_EQ(text(a->description().get()),
              "<NHTTPProtectionSpace host: h.example port: 80 proto: http realm: /api?x=1 auth: httpdigest>");
    const char* const different[][2] = {
        {"http://h.example:8080/api?x=1", "httpdigest"}, {"http://h.example/api?x=1", "httpbasic"},
        {"https://h.example/api?x=1", "httpdigest"},     {"http://h.example/api?x=2", "httpdigest"},
        {"http://g.example/api?x=1", "httpdigest"},
    };
    for (const auto& d : different)
        EXPECT_FALSE(a->isEqual(spaceFor(d[0], d[1]).get())) << d[0] << " " << d[1];
    EXPECT_FALSE(a->isEqual(nullptr));
    EXPECT_FALSE(a->isEqual(NSTR("http://h.example/api?x=1")));
}

TEST(CredentialStorage, PerSpaceAndUser) {
    NRef<NHTTPCredentialStorage> storage = nnew<NHTTPCredentialStorage>();
    NRef<NHTTPProtectionSpace> space = spaceFor("http://h/", "httpbasic");
    EXPECT_FALSE(storage->credentialsForProtectionSpace(space.get()));
    NRef<NHTTPCredential> first = NHTTPCredential::credentialWithUser(NSTR("ann"), NSTR("1"));
    NRef<NHTTPCredential> replacement = NHTTPCredential::credentialWithUser(NSTR("ann"), NSTR("2"));
    NRef<NHTTPCredential> other = NHTTPCredential::credentialWithUser(NSTR("bob"), NSTR("3"));
    storage->setCredentialForProtectionSpace(first.get(), space.get());
    storage->setCredentialForProtectionSpace(replacement.get(), spaceFor("http://h/", "httpbasic").get());
    storage->setCredentialForProtectionSpace(other.get(), space.get());
    NRef<NMutableDictionary> stored = storage->credentialsForProtectionSpace(space.get());
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->count(), 2u);
    EXPECT_EQ(stored->objectForKey(NSTR("ann")).get(), static_cast<NObject*>(replacement.get()));
    EXPECT_FALSE(storage->credentialsForProtectionSpace(spaceFor("http://h/", "httpdigest").get()));
    storage->removeCredentialsForProtectionSpace(space.get());
    EXPECT_FALSE(storage->credentialsForProtectionSpace(space.get()));
}

TEST(Credentials, DescriptionHidesThePassword) {
    NRef<NHTTPCredential> credential = NHTTPCredential::credentialWithUser(NSTR("ann"), NSTR("hunter2"));
    EXPECT_EQ(text(credential->description().get()), "<NHTTPCredential user: ann password: <REDACTED>>");
    EXPECT_FALSE(
        credential->isEqual(NHTTPCredential::credentialWithUser(NSTR("ann"), NSTR("hunter2")).get()));
}
