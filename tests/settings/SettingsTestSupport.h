// What the settings tests share: strings and dictionaries from text, a keychain in a fresh temporary
// folder, and a guard that sets the shared policy service's cloud flag for one test.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "foundation/containers/NArray.h"
#include "foundation/containers/NDictionary.h"
#include "foundation/containers/NNumber.h"
#include "security/NKeychainGeneric.h"
#include "settings/QDGlobalPolicy.h"
#include "settings/RFBServerSettings.h"
#include "support/TestFiles.h"

namespace settingstest {

inline NRef<NString> str(const std::string& text) {
    return NString::stringWithUTF8String(text.c_str());
}

inline std::string text(NString* value) {
    return value ? value->stdString(NStringEncodingUTF8) : std::string("<null>");
}

inline std::string text(const NRef<NString>& value) {
    return text(value.get());
}

// The keys of an array of strings, in order.
inline std::vector<std::string> strings(NArray* array) {
    std::vector<std::string> out;
    for (uint64_t i = 0; array && i < array->count(); ++i) {
        NString* item = ncast<NString>(array->objectAtIndexNoRetain(i));
        out.push_back(item ? text(item) : std::string("<not a string>"));
    }
    return out;
}

// A dictionary of string values.
using TextPairs = std::vector<std::pair<std::string, std::string>>;
inline NRef<NMutableDictionary> dict(const TextPairs& entries) {
    NRef<NMutableDictionary> out = NMutableDictionary::dictionary();
    for (const auto& [key, value] : entries) out->setObjectForKey(str(value).get(), str(key).get());
    return out;
}

// The sorted keys of a dictionary.
inline std::vector<std::string> sortedKeys(NDictionary* dictionary) {
    NRef<NMutableArray> keys = dictionary->allKeys();
    std::vector<std::string> out = strings(keys.get());
    std::sort(out.begin(), out.end());
    return out;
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
    const TempFolder& folder() const { return folder_; }

private:
    TempFolder folder_{"settings-keychain"};
    NRef<NKeychainGeneric> keychain_;
};

// Sets the shared policy service's cloud flag for the life of the guard.
class CloudPolicyGuard {
public:
    explicit CloudPolicyGuard(bool allowed) : policy_(QDGlobalPolicy::shared()) {
        if (!policy_) return;
        saved_ = policy_->cloudEnabled();
        policy_->setCloudEnabled(allowed);
    }
    ~CloudPolicyGuard() {
        if (policy_) policy_->setCloudEnabled(saved_);
    }
    CloudPolicyGuard(const CloudPolicyGuard&) = delete;
    CloudPolicyGuard& operator=(const CloudPolicyGuard&) = delete;

private:
    NRef<QDGlobalPolicy> policy_;
    bool saved_ = true;
};

}  // namespace settingstest
