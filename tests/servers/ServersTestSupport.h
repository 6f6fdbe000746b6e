// What the server storage tests share: storage folders written by python's plistlib (the peer that
// makes the golden data), a keychain on files in a temporary folder, a storage opened on a folder, and a
// file storage over a local folder whose writes and removals can be made to fail.
#pragma once

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "cloud/NCloudFileStorage.h"
#include "foundation/containers/NArray.h"
#include "foundation/containers/NDictionary.h"
#include "foundation/io/NFileManager.h"
#include "foundation/io/NPropertyList.h"
#include "security/NKeychainGeneric.h"
#include "servers/QDServerStorage.h"
#include "support/RunTool.h"
#include "support/TestFiles.h"

namespace serverstest {

inline NRef<NString> str(const std::string& text) {
    return NString::stringWithUTF8String(text.c_str());
}

inline std::string text(NString* value) {
    return value ? value->stdString(NStringEncodingUTF8) : std::string("<null>");
}

inline std::string text(const NRef<NString>& value) {
    return text(value.get());
}

inline std::vector<std::string> strings(NArray* array) {
    std::vector<std::string> out;
    for (uint64_t i = 0; array && i < array->count(); ++i) {
        NString* item = ncast<NString>(array->objectAtIndexNoRetain(i));
        out.push_back(item ? text(item) : std::string("<not a string>"));
    }
    return out;
}

inline bool exists(const std::string& path) {
    struct stat info;
    return ::stat(path.c_str(), &info) == 0;
}

inline unsigned modeOf(const std::string& path) {
    struct stat info;
    return ::stat(path.c_str(), &info) == 0 ? (info.st_mode & 07777) : 0;
}

// The python program that writes storage folders: python3 -c PROGRAM ROOT VARIANT FORMAT, where
// VARIANT is "present" (the current layout) or "old" (inline tunnels and gateways, the older group file,
// a key file of an older folder, a long history) and FORMAT is "binary" or "xml".
inline const char* storageFolderProgram() {
    return R"PY(
import os, plistlib, sys
root, variant, form = sys.argv[1], sys.argv[2], sys.argv[3]
fmt = plistlib.FMT_BINARY if form == "binary" else plistlib.FMT_XML
def put(rel, value, raw=False):
    path = os.path.join(root, rel)
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "wb") as f:
        f.write(value if raw else plistlib.dumps(value, fmt=fmt))
ALPHA = "11111111-0000-0000-0000-000000000001"
if variant == "present":
    put("servers/%s.qdserver" % ALPHA, {"serverUid": ALPHA, "connectionType": "connectionTypeVNC",
        "name": "Alpha", "address": "10.0.0.1", "categories": ["G-ONE"]})
    put("deviceSettings/%s.qdserver" % ALPHA, {"macAddress": b"\x00\x11\x22\x33\x44\x55",
        "hideLocalCursor": True, "generic.appSpecificSettings": {"windowState": {"1": {"windowWidth": 800}}}})
    put("servers/U-ONE.qdserver", {"serverUid": "U-ONE", "connectionType": "connectionTypeFuture",
        "name": "Future", "address": "future.example"})
    put("servers/S-ONE.sshserver", {"ssh.tunnelUID": "S-ONE", "ssh.tunnelHost": "jump.example",
        "ssh.tunnelPort": 22, "ssh.tunnelUsername": "me",
        "ssh.tunnelAuthType": "ssh.tunnelAuthType.passwordOrInteractive"})
    put("servers/R-ONE.rdgateway", {"rdpTsg.UID": "R-ONE", "rdp.tsgHost": "gw.example", "rdp.tsgPort": 443,
        "rdp.tsgUseSameCredentials": True})
    put("servers/C-TWO.commoncred", {"uid": "C-TWO", "name": "beta", "username": "u2"})
    put("servers/C-ONE.commoncred", {"uid": "C-ONE", "name": "Alpha cred", "username": "u1"})
    put("deviceSettings/categories.plist", [{"kNetScannerType": "kNetScannerTypeStored",
        "kNetScannerStoredCategoryUID": "G-ONE", "kNetScannerStoredCategoryName": "Office"}])
    put("deviceSettings/properties.plist", {"lastGroupUpdate": 1700000000123})
    put("history.plist", [ALPHA, "U-ONE"])
    # What the loader must pass over.
    put("servers/.DS_Store", b"\x00\x01garbage", raw=True)
    put("servers/broken.qdserver", b"bplist00\xff\xff\xff", raw=True)
    put("servers/array.qdserver", ["not", "a", "dictionary"])
    put("servers/nouid.sshserver", {"ssh.tunnelHost": "nowhere"})
    put("servers/nouid.commoncred", {"name": "nobody"})
    put("servers/README.txt", b"not an item", raw=True)
else:
    tunnel = {"ssh.useTunnel": True, "ssh.tunnelHost": "jump.old", "ssh.tunnelPort": 2222,
              "ssh.tunnelUsername": "old"}
    bravo = {"serverUid": "B-ONE", "connectionType": "connectionTypeVNC", "name": "Bravo",
             "address": "10.0.0.2", "categoryUID": "G-OLD"}
    bravo.update(tunnel)
    put("servers/legacy-name.qdserver", bravo)
    bravo2 = {"serverUid": "B-TWO", "connectionType": "connectionTypeVNC", "name": "Bravo two",
              "address": "10.0.0.3"}
    bravo2.update(tunnel)
    put("servers/B-TWO.qdserver", bravo2)
    put("servers/D-ONE.qdserver", {"serverUid": "D-ONE", "connectionType": "connectionTypeRDP",
        "name": "Delta", "address": "10.0.0.4", "rdp.tsgEnabled": True, "rdp.tsgHost": "gw.old",
        "rdp.tsgPort": 8443})
    put("servers/K-ONE.sshserver", {"ssh.tunnelUID": "K-ONE", "ssh.tunnelHost": "keys.example",
        "ssh.tunnelUsername": "k", "ssh.tunnelAuthType": "ssh.tunnelAuthType.publickey"})
    put("sshKeys/K-ONE", b"-----BEGIN OPENSSH PRIVATE KEY-----\nold key\n", raw=True)
    put("servers/__categories__.plist", [{"uid": "G-OLD", "name": "Old group"}])
    put("history.plist", ["entry-%02d" % i for i in range(25)])
)PY";
}

// Writes a storage folder with python's plistlib; false (with python's output) when that failed.
inline bool writeStorageFolder(const std::string& root, const std::string& variant, const std::string& form,
                               std::string* output) {
    return runTool({"python3", "-c", storageFolderProgram(), root, variant, form}, output) == 0;
}

// A keychain on files in its own temporary folder.
class TempKeychain {
public:
    TempKeychain() {
        keychain_ = nnew<NKeychainGeneric>();
        keychain_->setDefaultKeyPath(folder_.nfile("default.key").get());
        NRef<NData> legacyKey = NData::dataWithBytes("0123456789abcdef", 16);
        NResult opened = keychain_->setKeychainFilePath(folder_.nfile("keychain.plist").get(),
                                                        legacyKey.get(), folder_.nfile("keychain.key").get());
        EXPECT_EQ(opened, NResultOK);
    }
    NKeychain* get() const { return keychain_.get(); }

private:
    TempFolder folder_{"servers-keychain"};
    NRef<NKeychainGeneric> keychain_;
};

// A file storage over a local folder (no synchronisation) whose writes and removals fail on request:
// a failing write leaves the file as it was; a "torn" write leaves a half-written temporary file beside
// it, as a write that died before its rename would. It records the synchronisation switches and
// reports the state it is given.
class FaultyFileStorage final : public NCloudFileStorage {
    N_OBJECT(FaultyFileStorage)
public:
    bool handlesType(int32_t) override { return true; }
    int32_t type() override { return kNCloudFileStorageTypeLocal; }
    bool isAvailable() override { return true; }
    NResult setSyncEnabled(bool enable, NString*) override {
        syncSwitches.push_back(enable);
        syncEnabled = enable;
        return NResultOK;
    }
    bool isSyncEnabled() override { return syncEnabled; }
    void setIgnoredNames(NArray*) override {}
    NResult createLocalStorage(NString* path) override {
        folder_ = NRef<NString>(path);
        NResult made = manager()->createDirectory(path, true);
        return made == NResultFileExists ? NResult(NResultOK) : made;
    }
    bool fileExists(NString* path) override { return manager()->fileExistsAtPath(local(path).get()); }
    NResult storeData(NData* data, NString* path) override {
        ++writes;
        if (tornWrites) {
            NRef<NString> torn = local(path)->stringByAppendingString(NSTR(".partial"));
            (void)manager()->writeDataToPath(NData::dataWithBytes(data->bytes(), data->length() / 2).get(),
                                             torn.get());  // the half file is the point
            return writeFailure;
        }
        if (writeFailure.failed()) return writeFailure;
        return manager()->writeDataToPath(data, local(path).get(), nullptr, 0600);
    }
    NRef<NData> contentsAtPath(NString* path) override {
        return manager()->contentsAtPath(local(path).get());
    }
    NRef<NArray> contentsOfDirectory(NString* path, NRef<NError>* error) override {
        if (listFailure.failed()) {
            if (error) *error = NError::errorWithCode(listFailure, nullptr);
            return nullptr;
        }
        return manager()->contentsOfDirectoryAtPath(folder_.get(), error);
    }
    NResult removeItem(NString* path) override {
        if (removeFailure.failed()) return removeFailure;
        return manager()->removeItemAtPath(local(path).get());
    }
    int32_t syncState() override { return state; }
    void cancelRequests() override {}

    NResult writeFailure = NResultOK;
    NResult removeFailure = NResultOK;
    NResult listFailure = NResultOK;
    bool tornWrites = false;
    int writes = 0;
    // The synchronisation switches asked for, in order, and the state reported.
    std::vector<bool> syncSwitches;
    bool syncEnabled = false;
    int32_t state = kNCloudSyncStateOff;

private:
    static NRef<NFileManager> manager() { return NFileManager::defaultManager(); }
    NRef<NString> local(NString* path) { return folder_->stringByAppendingPathComponent(path); }
    NRef<NString> folder_;
};

// A storage opened on a root folder with the usual names and a local file storage (or the one given).
inline NRef<QDServerStorage> openStorage(const std::string& root, NKeychain* keychain,
                                         NCloudFileStorage* fileStorage = nullptr,
                                         NArray* initialHistory = nullptr) {
    NRef<QDServerStorage> storage = nnew<QDServerStorage>();
    NRef<QDServerStorageNames> names = QDServerStorageNames::defaultNames();
    storage->initWithFolder(str(root).get(), names.get(), keychain, initialHistory);
    if (fileStorage)
        storage->enableCloudSyncWithStorage(fileStorage, kQDServerStorageSyncLocal, false);
    else
        storage->enableCloudSync(kQDServerStorageSyncLocal, false);
    return storage;
}

// The computer with the uid in an array of settings, or null.
inline RFBServerSettings* serverWithUid(NArray* servers, const std::string& uid) {
    for (uint64_t i = 0; servers && i < servers->count(); ++i) {
        RFBServerSettings* settings = ncast<RFBServerSettings>(servers->objectAtIndexNoRetain(i));
        if (settings && text(settings->serverUid()) == uid) return settings;
    }
    return nullptr;
}

// The members of a set of strings, sorted.
inline std::vector<std::string> sortedMembers(NSet* set) {
    std::vector<std::string> out;
    if (!set) return out;
    NRef<NMutableArray> all = set->allObjects();
    out = strings(all.get());
    std::sort(out.begin(), out.end());
    return out;
}

// The names in a folder (sorted), without the ones starting with ".".
inline std::vector<std::string> visibleNames(const std::string& folder) {
    std::vector<std::string> out;
    std::error_code ignored;
    for (const auto& entry : std::filesystem::directory_iterator(folder, ignored)) {
        std::string name = entry.path().filename().string();
        if (!name.empty() && name[0] != '.') out.push_back(name);
    }
    std::sort(out.begin(), out.end());
    return out;
}

}  // namespace serverstest
