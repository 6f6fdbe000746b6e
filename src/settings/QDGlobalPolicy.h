// The machine-wide policy switches: eight flags an administrator sets for the whole machine, asked
// before a feature is offered.
//
// `QDGlobalPolicy` is the interface every reader sees; `QDGlobalPolicyImpl` its one implementation,
// the class factory's shared instance for "QDGlobalPolicy". The start-up reads the machine policies
// once (`applyMachinePolicies`) and writes them into the service; afterwards the flags are only read.
// The flags are plain bytes without a lock: written during start-up, before other threads exist.
//
// On this system the machine policies are registry values below
// "HKEY_LOCAL_MACHINE\Software\Policies\<company>\<product>\" in the registry tree's machine-wide
// folder (foundation/io/NFileManagerRegistry.h). A policy is on when its value is a number that is
// not 0; a string, binary or missing value is off. Each flag has a second, older name (the inline
// forwarders); both names are one flag.
//
// Log tag "QDGlobalPolicy".
#pragma once

#include "foundation/NClassFactory.h"
#include "foundation/core/NObject.h"
#include "foundation/text/NString.h"

class NFileManagerRegistry;

// The policy value names.
#define kQDPolicyUseCommonSettings NSTR("UseCommonSettings")
#define kQDPolicyDisableCloud NSTR("DisableCloud")
#define kQDPolicyDisableClipboardAutoSync NSTR("DisableClipboardAutoSync")
#define kQDPolicyForceAppleVirtualSession NSTR("ForceAppleVirtualSession")
#define kQDPolicyDisableSleepNotification NSTR("DisableSleepNotification")
#define kQDPolicyDisableSessionRecording NSTR("DisableSessionRecording")
#define kQDPolicyDisableCredentialsSaving NSTR("DisableCredentialsSaving")
#define kQDPolicyDisableBonjour NSTR("DisableBonjour")
// The company and product words under which the policies are looked up when the version's own names
// have none.
constexpr char kQDPolicyFallbackCompany[] = "Vostrel";
constexpr char kQDPolicyFallbackProduct[] = "Quendal";

class QDGlobalPolicy : public virtual MObject {
    N_INTERFACE(QDGlobalPolicy)
public:
    virtual bool cloudEnabled() = 0;
    virtual void setCloudEnabled(bool flag) = 0;
    virtual bool clipboardAutoSyncEnabled() = 0;
    virtual void setClipboardAutoSyncEnabled(bool flag) = 0;
    virtual bool appleVirtualSessionForced() = 0;
    virtual void setAppleVirtualSessionForced(bool flag) = 0;
    virtual bool sleepNotificationEnabled() = 0;
    virtual void setSleepNotificationEnabled(bool flag) = 0;
    virtual bool sessionRecordingEnabled() = 0;
    virtual void setSessionRecordingEnabled(bool flag) = 0;
    virtual bool commonSettingsForced() = 0;
    virtual void setCommonSettingsForced(bool flag) = 0;
    virtual bool bonjourEnabled() = 0;
    virtual void setBonjourEnabled(bool flag) = 0;
    virtual bool credentialsSavingEnabled() = 0;
    virtual void setCredentialsSavingEnabled(bool flag) = 0;

    // ---- the other names of the same flags ----
    bool cloudAllowed() { return cloudEnabled(); }
    bool isCloudEnabled() { return cloudEnabled(); }
    void setCloudAllowed(bool flag) { setCloudEnabled(flag); }
    bool clipboardAutoSyncAllowed() { return clipboardAutoSyncEnabled(); }
    bool isClipboardAutoSyncAllowed() { return clipboardAutoSyncEnabled(); }
    void setClipboardAutoSyncAllowed(bool flag) { setClipboardAutoSyncEnabled(flag); }
    bool forceAppleVirtualSession() { return appleVirtualSessionForced(); }
    bool forcesAppleVirtualSession() { return appleVirtualSessionForced(); }
    void setForceAppleVirtualSession(bool flag) { setAppleVirtualSessionForced(flag); }
    void setForcesAppleVirtualSession(bool flag) { setAppleVirtualSessionForced(flag); }
    bool sleepNotificationAllowed() { return sleepNotificationEnabled(); }
    bool isSleepNotificationAllowed() { return sleepNotificationEnabled(); }
    void setSleepNotificationAllowed(bool flag) { setSleepNotificationEnabled(flag); }
    bool sessionRecordingAllowed() { return sessionRecordingEnabled(); }
    bool isSessionRecordingAllowed() { return sessionRecordingEnabled(); }
    void setSessionRecordingAllowed(bool flag) { setSessionRecordingEnabled(flag); }
    bool usesCommonSettings() { return commonSettingsForced(); }
    void setUsesCommonSettings(bool flag) { setCommonSettingsForced(flag); }
    bool bonjourAllowed() { return bonjourEnabled(); }
    bool isBonjourAllowed() { return bonjourEnabled(); }
    void setBonjourAllowed(bool flag) { setBonjourEnabled(flag); }
    bool credentialsSavingAllowed() { return credentialsSavingEnabled(); }
    bool isCredentialsSavingAllowed() { return credentialsSavingEnabled(); }
    void setCredentialsSavingAllowed(bool flag) { setCredentialsSavingEnabled(flag); }

    // ---- the service ----
    // The process-wide service (the factory's shared instance; null factory: the shared factory),
    // retained; null when no implementation is registered. Every call repeats the look-up.
    static NRef<QDGlobalPolicy> shared(NClassFactory* factory = nullptr);
    // True when the cloud may be used: without a service, or when the service's cloud flag is set.
    static bool isCloudAllowed(NClassFactory* factory = nullptr);
    // True when the machine-wide settings are forced: only a service whose flag is set says so.
    static bool isCommonSettingsForced(NClassFactory* factory = nullptr);

    // ---- the machine policies ----
    // True when the named policy is on: the value below the company's and product's policy key, or,
    // when that value does not exist, below "Vostrel\Quendal". A null company or product goes
    // straight to the fallback.
    static bool isPolicyValueSet(NFileManagerRegistry* registry, NString* company, NString* product,
                                 NString* valueName);
    // Reads the eight policies (in the start-up's order, each on logged) and writes those that are
    // on into the service. Flags whose policy is off keep their values.
    static void applyMachinePolicies(QDGlobalPolicy* policy, NFileManagerRegistry* registry, NString* company,
                                     NString* product);

protected:
    QDGlobalPolicy() = default;
    ~QDGlobalPolicy() override = default;
};

class QDGlobalPolicyImpl : public NObject, public QDGlobalPolicy {
    N_OBJECT(QDGlobalPolicyImpl)
public:
    QDGlobalPolicyImpl() = default;
    void* cast(const char* token) override;
    static NObject* create();

    bool cloudEnabled() override { return cloudEnabled_; }
    void setCloudEnabled(bool flag) override { cloudEnabled_ = flag; }
    bool clipboardAutoSyncEnabled() override { return clipboardAutoSyncEnabled_; }
    void setClipboardAutoSyncEnabled(bool flag) override { clipboardAutoSyncEnabled_ = flag; }
    bool appleVirtualSessionForced() override { return appleVirtualSessionForced_; }
    void setAppleVirtualSessionForced(bool flag) override { appleVirtualSessionForced_ = flag; }
    bool sleepNotificationEnabled() override { return sleepNotificationEnabled_; }
    void setSleepNotificationEnabled(bool flag) override { sleepNotificationEnabled_ = flag; }
    bool sessionRecordingEnabled() override { return sessionRecordingEnabled_; }
    void setSessionRecordingEnabled(bool flag) override { sessionRecordingEnabled_ = flag; }
    bool commonSettingsForced() override { return commonSettingsForced_; }
    void setCommonSettingsForced(bool flag) override { commonSettingsForced_ = flag; }
    bool bonjourEnabled() override { return bonjourEnabled_; }
    void setBonjourEnabled(bool flag) override { bonjourEnabled_ = flag; }
    bool credentialsSavingEnabled() override { return credentialsSavingEnabled_; }
    void setCredentialsSavingEnabled(bool flag) override { credentialsSavingEnabled_ = flag; }

protected:
    ~QDGlobalPolicyImpl() override = default;

private:
    bool cloudEnabled_ = true;
    bool clipboardAutoSyncEnabled_ = true;
    bool appleVirtualSessionForced_ = false;
    bool sleepNotificationEnabled_ = true;
    bool sessionRecordingEnabled_ = true;
    bool commonSettingsForced_ = false;
    bool bonjourEnabled_ = true;
    bool credentialsSavingEnabled_ = true;
};
