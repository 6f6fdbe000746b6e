#include "settings/QDGlobalPolicy.h"

#include "foundation/containers/NNumber.h"
#include "foundation/core/NLog.h"
#include "foundation/io/NFileManagerRegistry.h"

namespace {

constexpr char kQDGlobalPolicyTag[] = "QDGlobalPolicy";

// The registry path of a policy value.
NRef<NString> policyPath(NString* company, NString* product, NString* valueName) {
    return NString::stringWithFormat(NSTR("HKEY_LOCAL_MACHINE\\Software\\Policies\\%N\\%N\\%N"), company,
                                     product, valueName);
}

// Null when the value does not exist; else whether it is a number other than 0.
NRef<NNumber> readPolicy(NFileManagerRegistry* registry, NString* company, NString* product,
                         NString* valueName, bool* exists) {
    NRef<NString> path = policyPath(company, product, valueName);
    *exists = registry->fileExistsAtPath(path.get());
    if (!*exists) return nullptr;
    NRef<NObject> value = registry->contentsAtPath(path.get());
    return NRef<NNumber>(ncast<NNumber>(value.get()));
}

}  // namespace

void* QDGlobalPolicyImpl::cast(const char* token) {
    N_CAST_AS(QDGlobalPolicyImpl)
    N_CAST_AS(QDGlobalPolicy)
    return NObject::cast(token);
}

NObject* QDGlobalPolicyImpl::create() {
    return new QDGlobalPolicyImpl();
}

NRef<QDGlobalPolicy> QDGlobalPolicy::shared(NClassFactory* factory) {
    NRef<NClassFactory> sharedFactory;
    if (!factory) {
        sharedFactory = NClassFactory::shared();
        factory = sharedFactory.get();
    }
    if (!factory) return nullptr;
    NRef<NObject> service = factory->singletonForName(QDGlobalPolicy::kClass);
    return NRef<QDGlobalPolicy>(ncast<QDGlobalPolicy>(service.get()));
}

bool QDGlobalPolicy::isCloudAllowed(NClassFactory* factory) {
    NRef<QDGlobalPolicy> policy = shared(factory);
    return !policy || policy->cloudEnabled();
}

bool QDGlobalPolicy::isCommonSettingsForced(NClassFactory* factory) {
    NRef<QDGlobalPolicy> policy = shared(factory);
    return policy && policy->commonSettingsForced();
}

bool QDGlobalPolicy::isPolicyValueSet(NFileManagerRegistry* registry, NString* company, NString* product,
                                      NString* valueName) {
    if (!registry || !valueName) return false;
    bool exists = false;
    NRef<NNumber> number;
    if (company && product) number = readPolicy(registry, company, product, valueName, &exists);
    if (!exists) {
        NRef<NString> fallbackCompany = NString::stringWithUTF8String(kQDPolicyFallbackCompany);
        NRef<NString> fallbackProduct = NString::stringWithUTF8String(kQDPolicyFallbackProduct);
        number = readPolicy(registry, fallbackCompany.get(), fallbackProduct.get(), valueName, &exists);
    }
    return number && number->isInteger() && number->longLongValue() != 0;
}

void QDGlobalPolicy::applyMachinePolicies(QDGlobalPolicy* policy, NFileManagerRegistry* registry,
                                          NString* company, NString* product) {
    if (!policy || !registry) return;
    struct Rule {
        NString* valueName;
        void (QDGlobalPolicy::*setter)(bool);
        bool valueWhenSet;
        const char* logText;  // null: not logged
    };
    const Rule rules[] = {
        {kQDPolicyUseCommonSettings, &QDGlobalPolicy::setCommonSettingsForced, true, nullptr},
        {kQDPolicyDisableCloud, &QDGlobalPolicy::setCloudEnabled, false, "disabling cloud."},
        {kQDPolicyDisableClipboardAutoSync, &QDGlobalPolicy::setClipboardAutoSyncEnabled, false,
         "disabling clipboard autosync."},
        {kQDPolicyForceAppleVirtualSession, &QDGlobalPolicy::setAppleVirtualSessionForced, true,
         "forcing apple virtual session."},
        {kQDPolicyDisableSleepNotification, &QDGlobalPolicy::setSleepNotificationEnabled, false,
         "disabling sleep notifications."},
        {kQDPolicyDisableSessionRecording, &QDGlobalPolicy::setSessionRecordingEnabled, false,
         "disabling session recording."},
        {kQDPolicyDisableCredentialsSaving, &QDGlobalPolicy::setCredentialsSavingEnabled, false,
         "disabling credentials saving."},
        {kQDPolicyDisableBonjour, &QDGlobalPolicy::setBonjourEnabled, false, "disabling bonjour."},
    };
    for (const Rule& rule : rules) {
        if (!isPolicyValueSet(registry, company, product, rule.valueName)) continue;
        if (rule.logText) nlog(kQDGlobalPolicyTag, policy, kNLogLevelDebug, "%s", rule.logText);
        (policy->*rule.setter)(rule.valueWhenSet);
    }
}
