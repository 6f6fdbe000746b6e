// The second process of the kill test: opens a storage folder and saves one computer over and over,
// with a new name and a growing notes text each time, until it is killed. Prints "ready" after the
// first save. Arguments: the root folder, the keychain folder.
#include <cstdio>
#include <string>

#include "foundation/NStartup.h"
#include "security/NKeychainGeneric.h"
#include "servers/QDServerStorage.h"
#include "servers/ServersStartup.h"
#include "settings/QDConnectionTypes.h"

namespace {

NRef<NString> serversToolText(const std::string& value) {
    return NString::stringWithUTF8String(value.c_str());
}

int run(int argc, char** argv) {
    if (argc < 3) return 2;
    std::string keys = argv[2];
    NRef<NKeychainGeneric> keychain = nnew<NKeychainGeneric>();
    keychain->setDefaultKeyPath(serversToolText(keys + "/default.key").get());
    NRef<NData> legacyKey = NData::dataWithBytes("0123456789abcdef", 16);
    if (keychain->setKeychainFilePath(serversToolText(keys + "/keychain.plist").get(), legacyKey.get(),
                                      serversToolText(keys + "/keychain.key").get()) != NResultOK)
        return 3;
    NRef<QDServerStorage> storage = nnew<QDServerStorage>();
    NRef<QDServerStorageNames> names = QDServerStorageNames::defaultNames();
    storage->initWithFolder(serversToolText(argv[1]).get(), names.get(), keychain.get(), nullptr);
    storage->enableCloudSync(kQDServerStorageSyncLocal, false);
    NRef<NMutableArray> servers = NMutableArray::array();
    NRef<RFBServerSettings> settings = RFBServerSettings::settingsWithConnectionType(
        kQDConnectionTypeVNC, NSTR("Writer"), NSTR("10.2.2.2"), storage->keychain().get());
    settings->setServerUid(NSTR("W-ONE"));
    std::string notes;
    for (long round = 0;; ++round) {
        NRef<RFBServerSettings> next = RFBServerSettings::settingsCopy(settings.get());
        next->setName(NString::stringWithFormat(NSTR("Writer %ld"), round).get());
        notes.append(64, static_cast<char>('a' + round % 26));
        if (notes.size() > 200000) notes.clear();
        next->setNotes(serversToolText(notes).get());
        NResult status;
        (void)storage->saveServer(servers.get(), next.get(), &status);
        if (status.failed()) return 4;
        if (storage->addHistoryEntry(NString::stringWithFormat(NSTR("W-%ld"), round % 15).get()).failed())
            return 5;
        if (round == 0) {
            std::printf("ready\n");
            std::fflush(stdout);
        }
        settings = next;
    }
}

void serversToolOffer(NStartupCatalog& catalog) {
    catalog.include(nstartupOfferServers);
}

}  // namespace

int main(int argc, char** argv) {
    nstartup(&serversToolOffer);
    return run(argc, argv);
}
