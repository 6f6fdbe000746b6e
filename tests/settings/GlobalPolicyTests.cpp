// The machine-wide policy switches: the service, its defaults and both names of each flag, and the
// policies read from an empty and a filled machine-wide registry folder.
#include <gtest/gtest.h>

#include "SettingsTestSupport.h"
#include "foundation/io/NFileManagerRegistry.h"
#include "support/LogCapture.h"

using namespace settingstest;

namespace {

struct Flags {
    bool cloud, clipboard, appleVirtual, sleep, recording, common, bonjour, credentials;
    bool operator==(const Flags& o) const {
        return cloud == o.cloud && clipboard == o.clipboard && appleVirtual == o.appleVirtual &&
               sleep == o.sleep && recording == o.recording && common == o.common && bonjour == o.bonjour &&
               credentials == o.credentials;
    }
};

std::ostream& operator<<(std::ostream& out, const Flags& f) {
    return out << f.cloud << f.clipboard << f.appleVirtual << f.sleep << f.recording << f.common << f.bonjour
               << f.credentials;
}

Flags flagsOf(QDGlobalPolicy* p) {
    return {p->cloudEnabled(),
            p->clipboardAutoSyncEnabled(),
            p->appleVirtualSessionForced(),
            p->sleepNotificationEnabled(),
            p->sessionRecordingEnabled(),
            p->commonSettingsForced(),
            p->bonjourEnabled(),
            p->credentialsSavingEnabled()};
}

// The same flags through their other names.
Flags flagsByOtherNames(QDGlobalPolicy* p) {
    return {p->cloudAllowed(),
            p->clipboardAutoSyncAllowed(),
            p->forceAppleVirtualSession(),
            p->sleepNotificationAllowed(),
            p->sessionRecordingAllowed(),
            p->usesCommonSettings(),
            p->bonjourAllowed(),
            p->credentialsSavingAllowed()};
}

constexpr Flags kDefaults = {true, true, false, true, true, false, true, true};

// A registry whose machine-wide folder is a temporary folder of its own.
class MachinePolicies : public testing::Test {
protected:
    void SetUp() override {
        registry_ = nnew<NFileManagerRegistry>(folder_.nfile("user").get(), folder_.nfile("machine").get());
    }
    void setValue(const std::string& company, const std::string& product, const std::string& name,
                  MObject* value) {
        std::string path =
            "HKEY_LOCAL_MACHINE\\Software\\Policies\\" + company + "\\" + product + "\\" + name;
        ASSERT_EQ(registry_->setObjectAtPath(value, str(path).get()), NResultOK);
    }
    void setOwn(const std::string& name, MObject* value) { setValue("Acme", "Desk", name, value); }
    void setFallback(const std::string& name, MObject* value) { setValue("Vostrel", "Quendal", name, value); }
    bool isSet(const char* name) {
        return QDGlobalPolicy::isPolicyValueSet(registry_.get(), NSTR("Acme"), NSTR("Desk"), str(name).get());
    }

    TempFolder folder_{"policy"};
    NRef<NFileManagerRegistry> registry_;
};

TEST(GlobalPolicy, FreshServiceAndBothNames) {
    NRef<QDGlobalPolicyImpl> policy = nnew<QDGlobalPolicyImpl>();
    EXPECT_EQ(flagsOf(policy.get()), kDefaults);
    EXPECT_EQ(flagsByOtherNames(policy.get()), kDefaults);
    policy->setCommonSettingsForced(true);
    policy->setCommonSettingsForced(false);
    EXPECT_EQ(flagsOf(policy.get()), kDefaults);
    policy->setCloudAllowed(false);
    policy->setForcesAppleVirtualSession(true);
    policy->setUsesCommonSettings(true);
    policy->setBonjourAllowed(false);
    Flags changed = {false, true, true, true, true, true, false, true};
    EXPECT_EQ(flagsOf(policy.get()), changed);
    EXPECT_EQ(flagsByOtherNames(policy.get()), changed);
    EXPECT_FALSE(policy->isCloudEnabled());
    EXPECT_TRUE(policy->forcesAppleVirtualSession());
}

TEST(GlobalPolicy, SharedServiceIsAlwaysThere) {
    NRef<QDGlobalPolicy> first = QDGlobalPolicy::shared();
    NRef<QDGlobalPolicy> second = QDGlobalPolicy::shared();
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first.get(), second.get());
    EXPECT_TRUE(QDGlobalPolicy::isCloudAllowed());
    EXPECT_FALSE(QDGlobalPolicy::isCommonSettingsForced());
    {
        CloudPolicyGuard cloud(false);
        EXPECT_FALSE(QDGlobalPolicy::isCloudAllowed());
    }
    EXPECT_TRUE(QDGlobalPolicy::isCloudAllowed());
}

TEST(GlobalPolicy, WithoutAServiceCloudIsAllowedAndCommonSettingsAreNotForced) {
    NRef<NClassFactory> empty = NClassFactory::create();
    EXPECT_EQ(QDGlobalPolicy::shared(empty.get()), nullptr);
    EXPECT_TRUE(QDGlobalPolicy::isCloudAllowed(empty.get()));
    EXPECT_FALSE(QDGlobalPolicy::isCommonSettingsForced(empty.get()));
}

TEST_F(MachinePolicies, EmptyStoreLeavesTheDefaults) {
    NRef<QDGlobalPolicyImpl> policy = nnew<QDGlobalPolicyImpl>();
    QDGlobalPolicy::applyMachinePolicies(policy.get(), registry_.get(), NSTR("Acme"), NSTR("Desk"));
    EXPECT_EQ(flagsOf(policy.get()), kDefaults);
    EXPECT_FALSE(isSet("DisableCloud"));
}

TEST_F(MachinePolicies, ValuesThatTurnAPolicyOn) {
    NRef<NNumber> one = NNumber::numberWithInt(1);
    NRef<NNumber> zero = NNumber::numberWithInt(0);
    setOwn("DisableCloud", one.get());
    setOwn("DisableBonjour", zero.get());
    setFallback("DisableBonjour", one.get());  // the own key's value exists: the fallback is not read
    setOwn("DisableSleepNotification", NSTR("1"));
    setOwn("DisableSessionRecording", NNumber::numberWithLongLong(int64_t{1} << 33).get());
    setFallback("ForceAppleVirtualSession", one.get());
    setFallback("UseCommonSettings", NData::dataWithBytes("\x01", 1).get());
    struct Case {
        const char* name;
        bool set;
    };
    const Case cases[] = {
        {"DisableCloud", true},
        {"DisableBonjour", false},
        {"DisableSleepNotification", false},
        {"DisableSessionRecording", true},
        {"ForceAppleVirtualSession", true},
        {"UseCommonSettings", false},
        {"DisableCredentialsSaving", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(isSet(c.name), c.set);
    }
    EXPECT_TRUE(QDGlobalPolicy::isPolicyValueSet(registry_.get(), nullptr, nullptr,
                                                 NSTR("ForceAppleVirtualSession")));
}

TEST_F(MachinePolicies, FilledStoreSetsTheFlags) {
    NRef<NNumber> one = NNumber::numberWithInt(1);
    const char* all[] = {"UseCommonSettings",        "DisableCloud",
                         "DisableClipboardAutoSync", "ForceAppleVirtualSession",
                         "DisableSleepNotification", "DisableSessionRecording",
                         "DisableCredentialsSaving", "DisableBonjour"};
    for (const char* name : all) setOwn(name, one.get());
    LogCapture log;
    NRef<QDGlobalPolicyImpl> policy = nnew<QDGlobalPolicyImpl>();
    QDGlobalPolicy::applyMachinePolicies(policy.get(), registry_.get(), NSTR("Acme"), NSTR("Desk"));
    EXPECT_EQ(flagsOf(policy.get()), (Flags{false, false, true, false, false, true, false, false}));
    for (const char* line :
         {"disabling cloud.", "disabling clipboard autosync.", "forcing apple virtual session.",
          "disabling sleep notifications.", "disabling session recording.", "disabling credentials saving.",
          "disabling bonjour."})
        EXPECT_TRUE(log.mentions(line)) << line;
}

}  // namespace
