// The keychain: where the program keeps its secrets (computer passwords, SSH keys and pass phrases,
// gateway and shared credentials, cloud account tokens).
//
// Callers never see files: they describe an item by an attribute dictionary ("class", "service",
// "server", "account", "generic", "label", "data") and store, find, read and remove items through the
// operations below. The only item class is "genericPassword".
//
// `NKeychain` declares the item operations and builds the convenience operations by account and by
// service on top of them. The process-wide keychain is the class factory's shared instance for
// "NKeychain" (`NKeychainGeneric`, NKeychainGeneric.h). Implementations guard their state with their
// own recursive lock; any thread may call them.
#pragma once

#include "foundation/containers/NData.h"
#include "foundation/core/NObject.h"
#include "foundation/core/NResult.h"
#include "foundation/text/NString.h"

class NArray;
class NDictionary;
class NMutableDictionary;

// The attribute names of the public item form.
#define kNKeychainAttrClass NSTR("class")
#define kNKeychainAttrService NSTR("service")
#define kNKeychainAttrServer NSTR("server")
#define kNKeychainAttrAccount NSTR("account")
#define kNKeychainAttrGeneric NSTR("generic")
#define kNKeychainAttrLabel NSTR("label")
#define kNKeychainAttrData NSTR("data")
// The value of "class": the one item class.
#define kNKeychainClassGenericPassword NSTR("genericPassword")

// A wrong keychain password (or a damaged key file): the code callers recognise. It has no entry in
// the result-name table and prints as unnamed.
constexpr NResult NResultKeychainWrongPassword = -16;

class NKeychain : public NObject {
public:
    static constexpr char kClass[] = "NKeychain";
    void* cast(const char* token) override;

    // The process-wide keychain, retained (created on the first request); null when no
    // implementation is registered.
    static NRef<NKeychain> sharedKeychain();

    // ---- by account (class "genericPassword"; the service is the account) ----
    virtual NResult removeItemForAccount(NString* account);
    virtual NResult setDataForAccount(NData* data, NString* account);
    // Null on any failure.
    virtual NRef<NData> dataForAccount(NString* account);

    // ---- by service ----
    // The first item's attributes (without "data"), or null.
    virtual NRef<NDictionary> itemForService(NString* service);
    NRef<NDictionary> firstItemForService(NString* service) { return itemForService(service); }
    virtual NRef<NData> dataForService(NString* service);
    // Adds "class", "data" and "service" to the caller's dictionary (its extra attributes such as
    // "label" and "account") and stores it as the service's one item. A null dictionary stands for an
    // empty one.
    virtual NResult setDataForService(NString* service, NMutableDictionary* attributes, NData* data);
    virtual NResult removeItemsForService(NString* service);

    // ---- the item operations ----
    // The first item matching the query: its attributes without "data", or NResultNotFound.
    virtual NResult firstItemMatching(NDictionary* query, NRef<NDictionary>* attributes) = 0;
    // The attributes (without "data") of every matching item, in file order; an empty array when none.
    virtual NResult itemsMatching(NDictionary* query, NRef<NArray>* items) = 0;
    // The decoded data of the first matching item, or NResultNotFound. A failing decode reports its
    // code and leaves `data` as it was.
    virtual NResult dataMatching(NDictionary* query, NRef<NData>* data) = 0;
    virtual NResult removeItemsMatching(NDictionary* query) = 0;
    // Replaces every item matching the query by one item with the attributes; the new item goes to
    // the end of the file.
    virtual NResult setItem(NDictionary* query, NDictionary* attributes) = 0;

protected:
    NKeychain() = default;
    ~NKeychain() override = default;
};
