// The readers of the server storage's files and the uid escape. The first byte chooses:
// - 0: a computer file (the next byte splits the rest into the item file and the device part) into
//   settings, with the migration of inline tunnels and gateways; an accepted file gives settings whose
//   stored dictionaries can be written again;
// - 1: every item file kind and the group lists, read from a folder of one storage;
// - 2: the rest as UTF-16 units: the escape of a uid never holds "/" or a leading ".", and goes back to
//   exactly the uid; a name that reads back as a uid is that uid's escape.
#include <cstddef>
#include <cstdint>
#include <string>

#include "FuzzDestinationFolder.h"
#include "FuzzSupport.h"
#include "foundation/NLogger.h"
#include "foundation/NStartup.h"
#include "foundation/io/NFileManager.h"
#include "servers/QDServerFileNames.h"
#include "servers/QDServerStorage.h"
#include "servers/ServersStartup.h"

namespace {

enum Reader : uint8_t { kComputerFile = 0, kFolderFiles = 1, kUidEscape = 2, kReaderCount = 3 };

NRef<QDServerStorage>& fuzzStorage() {
    static NRef<QDServerStorage> storage;
    return storage;
}

void offer(NStartupCatalog& catalog) {
    catalog.include(nstartupOfferServers);
}

void readComputerFile(const uint8_t* bytes, size_t size) {
    if (size == 0) return;
    size_t split = size > 1 ? bytes[0] % size : 0;
    NRef<NData> item = NData::dataWithBytes(bytes + 1, split > 0 ? split - 1 : 0);
    NRef<NData> device = NData::dataWithBytes(bytes + split, size - split);
    NRef<RFBServerSettings> settings;
    bool accepted = fuzzStorage()->settingsWithItemData(item.get(), device.get(), &settings);
    FUZZ_CHECK(accepted == (settings != nullptr));
    if (!settings) return;
    FUZZ_CHECK(settings->description());
    (void)QDServerStorage::propertyListData(settings->sharedSettingsDictionary().get());  // may refuse
    (void)QDServerStorage::propertyListData(settings->localSettingsDictionary().get());   // may refuse
}

void readFolderFiles(NData* data) {
    NRef<QDServerStorage> storage = fuzzStorage();
    std::string servers = FuzzDestinationFolder::folder() + "/servers/";
    std::string device = FuzzDestinationFolder::folder() + "/deviceSettings/";
    NRef<NFileManager> manager = NFileManager::defaultManager();
    for (const char* name :
         {"F.qdserver", "F.sshserver", "F.rdgateway", "F.commoncred", "__categories__.plist"})
        (void)manager->writeDataToPath(data, NString::stringWithUTF8String((servers + name).c_str()).get());
    for (const char* name : {"categories.plist", "properties.plist", "F.qdserver"})
        (void)manager->writeDataToPath(data, NString::stringWithUTF8String((device + name).c_str()).get());
    NRef<NMutableArray> list = NMutableArray::array();
    (void)storage->load(list.get(), nullptr);  // items that do not read are skipped
    NRef<NArray> groups = storage->loadCategories();
    for (uint64_t i = 0; groups && i < groups->count(); ++i)
        FUZZ_CHECK(ncast<NDictionary>(groups->objectAtIndexNoRetain(i)));
    FUZZ_CHECK(storage->readProperties());
    // Migrated items are written into the folder: start the next input from an empty one.
    NRef<NString> serversFolder = NString::stringWithUTF8String(servers.c_str());
    (void)manager->removeItemAtPath(serversFolder.get());       // absent is fine
    (void)manager->createDirectory(serversFolder.get(), true);  // the next writes show a failure
}

void readUidEscape(const uint8_t* bytes, size_t size) {
    std::u16string units;
    for (size_t i = 0; i + 1 < size; i += 2)
        units.push_back(static_cast<char16_t>(bytes[i] | (bytes[i + 1] << 8)));
    NRef<NString> uid = NString::stringWithCharacters(units.data(), units.size());
    NRef<NString> escaped = qdserverfiles::escapedUid(uid.get());
    FUZZ_CHECK((escaped != nullptr) == !units.empty());
    if (escaped) {
        for (uint64_t i = 0; i < escaped->length(); ++i) FUZZ_CHECK(escaped->characterAtIndex(i) != u'/');
        FUZZ_CHECK(escaped->characterAtIndex(0) != u'.');
        NRef<NString> back = qdserverfiles::uidFromEscapedName(escaped.get());
        FUZZ_CHECK(back && back->isEqual(uid.get()));
    }
    if (NRef<NString> read = qdserverfiles::uidFromEscapedName(uid.get())) {
        NRef<NString> again = qdserverfiles::escapedUid(read.get());
        FUZZ_CHECK(again && again->isEqual(uid.get()));
    }
}

void serverFilesStartup() {
    static bool done = false;
    if (done) return;
    done = true;
    nstartup(&offer);
    NRef<NLogger> logger = NLogger::sharedLogger();
    for (const char* tag :
         {"NPropertyList", "NXMLParser", "QDServerStorage", "RFBServerSettings", "RFBSettings", "RDPSettings",
          "QDPSettings", "SSHServerSettings", "NFileStorage", "CloudFileStg"})
        logger->muteModule(tag);
    FuzzDestinationFolder::create("serverfiles");
    NRef<QDServerStorage> storage = nnew<QDServerStorage>();
    NRef<QDServerStorageNames> names = QDServerStorageNames::defaultNames();
    storage->initWithFolder(NString::stringWithUTF8String(FuzzDestinationFolder::folder().c_str()).get(),
                            names.get(), nullptr, nullptr);
    storage->enableCloudSync(kQDServerStorageSyncLocal, false);
    fuzzStorage() = storage;
}

}  // namespace

// The storage needs the settings classes and the cloud file storage, so this target does not share
// FuzzSupport.cpp's start-up.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
    serverFilesStartup();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t size) {
    if (size == 0) return 0;
    switch (bytes[0] % kReaderCount) {
        case kComputerFile:
            readComputerFile(bytes + 1, size - 1);
            break;
        case kFolderFiles: {
            NRef<NData> data = NData::dataWithBytes(bytes + 1, size - 1);
            readFolderFiles(data.get());
            break;
        }
        default:
            readUidEscape(bytes + 1, size - 1);
            break;
    }
    return 0;
}
