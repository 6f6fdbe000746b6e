// The server list's keychain duties beside the cloud sign-in: the cloud keychain's password, the
// reset of every stored secret, clearing one computer's credentials and the Bonjour accounts.
// GUI thread; no secret reaches a log line.
#include "foundation/core/NLog.h"
#include "servers/QDKeychainVNCItems.h"
#include "servers/QDServerList.h"
#include "settings/QDCommonCredential.h"
#include "settings/QDGatewaySettings.h"
#include "settings/RFBServerSettings.h"

namespace {

constexpr char kQDServerListAccountTag[] = "QDServerList";

NRef<NDictionary> qdserverListAccountPasswordQuery() {
    return NDictionary::dictionaryWithObjectsAndKeys(kNKeychainClassGenericPassword, kNKeychainAttrClass,
                                                     kQDServerStorageCloudKeychainService,
                                                     kNKeychainAttrService);
}

// Drops a computer's secrets from memory and from its keychain.
void qdserverListAccountForget(RFBServerSettings* settings) {
    if (!settings) return;
    settings->clearAllCredentials();
    NFOREACH(NString, key, settings->secretKeys()) {
        if (key) (void)settings->setObjectForKey(nullptr, key.get());  // removing a key always succeeds
    }
    settings->removeSecrets();
}

// Drops the secrets of each shared item (SSH server, RD gateway, shared credential) from its keychain
// and from memory.
template <class Item>
void qdserverListAccountForgetItems(NArray* items) {
    NFOREACH(Item, item, items) {
        if (!item) continue;
        item->removeSecrets();
        item->clearCredentials();
    }
}

}  // namespace

NResult QDServerList::setCloudKeychainPassword(NString* password, bool isChange) {
    NRef<NDictionary> query = qdserverListAccountPasswordQuery();
    NRef<NKeychainCloud> cloud = storage_ ? storage_->keychain() : nullptr;
    if (password) {
        NResult status = NResultFail;
        if (cloud) status = isChange ? cloud->changePassword(password) : cloud->setPassword(password, true);
        if (status.failed()) {
            nlog(kQDServerListAccountTag, this, kNLogLevelWarn, "Failed to set password to keychain");
            return status;
        }
        if (!keychain_) return NResultFail;
        NRef<NMutableDictionary> attributes = NMutableDictionary::dictionaryWithDictionary(query.get());
        NRef<NData> bytes = password->dataUsingEncoding(NStringEncodingUTF8);
        if (!bytes) return NResultFail;
        attributes->setObjectForKey(bytes.get(), kNKeychainAttrData);
        status = keychain_->setItem(query.get(), attributes.get());
        if (status.failed())
            nlog(kQDServerListAccountTag, this, kNLogLevelWarn, "Failed to save cloud keychain password");
        return status;
    }
    NResult removed = keychain_ ? keychain_->removeItemsMatching(query.get()) : NResult(NResultFail);
    if (cloud) (void)cloud->setPassword(nullptr, false);  // switching the cloud keychain off
    return removed;
}

void QDServerList::resetAllCredentials() {
    NFOREACH(NObject, server, servers_) {
        if (QDCloudSettings* cloud = ncast<QDCloudSettings>(server.get())) {
            NFOREACH(RFBServerSettings, subsetting, cloud->subsettingsForConnections()) {
                qdserverListAccountForget(subsetting.get());
            }
        } else {
            qdserverListAccountForget(ncast<RFBServerSettings>(server.get()));
        }
    }
    // The shared items keep secrets of their own; a forgotten master password leaves none of them
    // behind under the old key either.
    if (storage_) {
        qdserverListAccountForgetItems<QDGatewaySettings>(storage_->sshServers().get());
        qdserverListAccountForgetItems<QDGatewaySettings>(storage_->rdGateways().get());
        qdserverListAccountForgetItems<QDCommonCredential>(storage_->commonCredentials().get());
    }
    logout();
}

void QDServerList::clearServerCredentials(NString* uid) {
    if (!uid || !storage_) return;
    NRef<RFBServerSettings> target;
    NFOREACH(NObject, server, servers_) {
        if (RFBServerSettings* settings = ncast<RFBServerSettings>(server.get())) {
            NRef<NString> own = settings->serverUid();
            if (own && own->isEqual(uid)) {
                target = NRef<RFBServerSettings>(settings);
                break;
            }
        } else if (QDCloudSettings* cloud = ncast<QDCloudSettings>(server.get())) {
            // A connection's subsetting carries its quick-connect form as its uid.
            NFOREACH(RFBServerSettings, subsetting, cloud->subsettingsForConnections()) {
                NRef<NString> own = subsetting ? subsetting->serverUid() : nullptr;
                if (own && own->isEqual(uid)) target = subsetting;
            }
            if (target) break;
        }
    }
    if (!target) return;
    target->clearAllCredentials();
    (void)storage_->writeServerFile(target.get());  // its failure reaches writeDidFail
}

NResult QDServerList::credentialsForBonjourServer(RFBServerSettings* settings, NRef<NString>* account,
                                                  NRef<NString>* password) {
    if (!settings || !keychain_) return NResultFail;
    NRef<NString> uid = settings->serverUid();
    NFOREACH(RFBServerSettings, stored, servers_) {
        NRef<NString> own = stored ? stored->serverUid() : nullptr;
        if (uid && own && own->isEqual(uid.get())) return NResultFail;
    }
    MKeychainVNCStuff* items = ncast<MKeychainVNCStuff>(keychain_.get());
    if (!items) return NResultFail;
    NRef<NString> service = settings->stringForKey(NSTR("address"));
    if (!service) return NResultFail;
    NRef<NDictionary> item = items->vncItemForServiceName(service.get());
    if (!item && service->hasSuffix(NSTR(".local."))) {
        NRef<NString> host = service->substringToIndex(service->length() - 7);
        service = NString::stringWithFormat(NSTR("%N._rfb._tcp.local"), host.get());
        item = items->vncItemForServiceName(service.get());
    }
    if (!item) return NResultFail;
    NRef<NString> name = item->stringForKey(kQDKeychainVNCItemAccountKey);
    NRef<NData> data = name ? items->vncPasswordData(name.get(), service.get()) : nullptr;
    NRef<NString> secret = data ? NString::stringWithData(data.get(), NStringEncodingUTF8) : nullptr;
    if (!name || !secret) return NResultFail;
    if (account) *account = name;
    if (password) *password = secret;
    return NResultOK;
}
