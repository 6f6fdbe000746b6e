// What the keychain tests share: a keychain in a fresh temporary folder (items file, key file and the
// per-user default key all inside it), attribute dictionaries from text pairs, and file helpers.
#pragma once

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "foundation/containers/NArray.h"
#include "foundation/containers/NDictionary.h"
#include "foundation/containers/NNumber.h"
#include "foundation/io/NPropertyList.h"
#include "security/NKeychainGeneric.h"
#include "support/TestFiles.h"
#include "support/TestText.h"

namespace keychaintest {

inline NRef<NString> str(const std::string& text) {
    return NString::stringWithUTF8String(text.c_str());
}

inline std::string textOf(NData* data) {
    return data ? std::string(reinterpret_cast<const char*>(data->bytes()), data->length())
                : std::string("<null>");
}

// A dictionary of string values; a value "<data:...>" is stored as the bytes between ":" and ">".
using TextPairs = std::vector<std::pair<std::string, std::string>>;
inline NRef<NMutableDictionary> dict(const TextPairs& entries) {
    NRef<NMutableDictionary> out = NMutableDictionary::dictionary();
    for (const auto& [key, value] : entries) {
        if (value.rfind("<data:", 0) == 0)
            out->setObjectForKey(dataOf(value.substr(6, value.size() - 7)).get(), str(key).get());
        else
            out->setObjectForKey(str(value).get(), str(key).get());
    }
    return out;
}

inline uint32_t modeOf(const std::string& path) {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 ? (info.st_mode & 07777) : 0xFFFFFFFFu;
}

inline bool exists(const std::string& path) {
    struct stat info {};
    return ::lstat(path.c_str(), &info) == 0;
}

// The array a generation of the items file holds, or null.
inline NRef<NArray> itemsIn(const std::string& path) {
    NRef<NData> data = dataOf(readFile(path));
    NRef<NObject> plist = NPropertyList::propertyListWithData(data.get());
    return NRef<NArray>(ncast<NArray>(plist.get()));
}

class KeychainTest : public testing::Test {
protected:
    std::string items() const { return folder_.file("keychain.plist"); }
    std::string keyFile() const { return folder_.file("info.keychain"); }
    std::string defaultKeyFile() const { return folder_.file("appdata/keychain-default.key"); }
    std::string generation(int n) const { return items() + "." + std::to_string(n); }

    static NRef<NData> legacyKey() { return dataOf("0123456789abcdef"); }

    NRef<NKeychainGeneric> make(const std::string& defaultKeyPath = std::string()) const {
        NRef<NKeychainGeneric> keychain = nnew<NKeychainGeneric>();
        keychain->setDefaultKeyPath(str(defaultKeyPath.empty() ? defaultKeyFile() : defaultKeyPath).get());
        return keychain;
    }

    // A keychain opened on the folder's files; `opened` receives the result.
    NRef<NKeychainGeneric> open(NResult* opened = nullptr,
                                const std::string& defaultKeyPath = std::string()) {
        NRef<NKeychainGeneric> keychain = make(defaultKeyPath);
        NResult result =
            keychain->setKeychainFilePath(str(items()).get(), legacyKey().get(), str(keyFile()).get());
        if (opened)
            *opened = result;
        else
            EXPECT_EQ(result, NResultOK);
        return keychain;
    }

    // Removes the items file, the key file and their generations (the default key stays).
    void clearKeychainFiles() const {
        std::error_code ignored;
        for (const std::string& base : {items(), keyFile()}) {
            std::filesystem::remove(base, ignored);
            for (int g = 1; g < kNKeychainGenerations; ++g)
                std::filesystem::remove(base + "." + std::to_string(g), ignored);
        }
    }

    static std::string dataForAccount(NKeychain* keychain, const std::string& account) {
        return textOf(keychain->dataForAccount(str(account).get()).get());
    }

    TempFolder folder_{"keychain"};
};

}  // namespace keychaintest
