// The keychain's readers of stored bytes. The first byte picks the reader, the rest is its input:
//   0  current-encoded item data      1  legacy-encoded item data
//   2  an items file, opened and every item read      3  a key file, read and opened with the default key
// Decoded data is never longer than its input; nothing may crash or read outside the input.
#include <stdlib.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>

#include "FuzzSupport.h"
#include "foundation/containers/NArray.h"
#include "foundation/containers/NData.h"
#include "foundation/containers/NDictionary.h"
#include "security/NKeychainGeneric.h"

namespace {

struct Setup {
    std::string folder;
    NRef<NKeychainGeneric> unlocked;  // opened on an empty items file: holds a master key
};

NRef<NString> pathIn(const std::string& folder, const char* name) {
    return NString::stringWithUTF8String((folder + "/" + name).c_str());
}

NRef<NKeychainGeneric> makeKeychain(const std::string& folder) {
    NRef<NKeychainGeneric> keychain = nnew<NKeychainGeneric>();
    keychain->setDefaultKeyPath(pathIn(folder, "default.key").get());
    return keychain;
}

Setup& setup() {
    static Setup* shared = [] {
        fuzzStartup();
        Setup* made = new Setup;
        char pattern[] = "/tmp/quendal-fuzz-keychain-XXXXXX";
        FUZZ_CHECK(mkdtemp(pattern));
        made->folder = pattern;
        // The folder goes when the fuzzer ends.
        std::atexit([] {
            std::error_code ignored;
            std::filesystem::remove_all(setup().folder, ignored);
        });
        made->unlocked = makeKeychain(made->folder);
        NRef<NData> legacyKey = NData::dataWithBytes("0123456789abcdef", 16);
        FUZZ_CHECK(made->unlocked->setKeychainFilePath(pathIn(made->folder, "base.plist").get(),
                                                       legacyKey.get(),
                                                       pathIn(made->folder, "base.key").get()) == NResultOK);
        return made;
    }();
    return *shared;
}

void readEveryItem(NKeychainGeneric* keychain) {
    NRef<NArray> items;
    FUZZ_CHECK(keychain->itemsMatching(nullptr, &items) == NResultOK);
    for (uint64_t i = 0; i < items->count(); ++i) {
        NRef<NDictionary> attributes = ncast<NDictionary>(items->objectAtIndex(i));
        NRef<NData> data;
        (void)keychain->dataMatching(attributes.get(), &data);  // any result; only no crash counts
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t size) {
    Setup& state = setup();
    if (size == 0) return 0;
    NRef<NData> input = NData::dataWithBytes(bytes + 1, size - 1);
    NRef<NData> decoded;
    switch (bytes[0] % 4) {
        case 0:
            if (state.unlocked->decryptItemData(input.get(), &decoded) == NResultOK)
                FUZZ_CHECK(decoded && decoded->length() <= input->length());
            break;
        case 1:
            if (state.unlocked->decryptItemDataLegacy(input.get(), &decoded) == NResultOK)
                FUZZ_CHECK(decoded && decoded->length() + 4 <= input->length());
            break;
        case 2: {
            NRef<NString> items = pathIn(state.folder, "fuzz.plist");
            FUZZ_CHECK(input->writeToFile(items.get(), 0600) == NResultOK);
            NRef<NKeychainGeneric> keychain = makeKeychain(state.folder);
            NRef<NData> legacyKey = NData::dataWithBytes("0123456789abcdef", 16);
            if (keychain->setKeychainFilePath(items.get(), legacyKey.get(),
                                              pathIn(state.folder, "base.key").get()) == NResultOK)
                readEveryItem(keychain.get());
            break;
        }
        default: {
            NRef<NString> keyFile = pathIn(state.folder, "fuzz.key");
            FUZZ_CHECK(input->writeToFile(keyFile.get(), 0600) == NResultOK);
            NRef<NKeychainGeneric> keychain = makeKeychain(state.folder);
            if (keychain->readInfo(keyFile.get()) == NResultOK) {
                NRef<NMutableData> key = keychain->defaultPasswordKey();
                (void)keychain->unlockInfo(key.get());  // a wrong or damaged secret is an expected answer
            }
            break;
        }
    }
    return 0;
}
