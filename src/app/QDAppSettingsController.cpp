#include "app/QDAppSettingsController.h"

#include "app/QDPlatformHelper.h"
#include "foundation/NClassFactory.h"
#include "foundation/containers/NNumber.h"
#include "foundation/core/NLog.h"
#include "foundation/io/NAppSettings.h"
#include "foundation/text/NString.h"
#include "foundation/thread/NNotificationCenter.h"

namespace {
constexpr char kQDAppSettingsControllerTag[] = "AppSettings";
}

NObject* QDAppSettingsController::create() {
    return new QDAppSettingsController();
}

QDAppSettingsController::QDAppSettingsController() {
    nlog(kQDAppSettingsControllerTag, this, kNLogLevelDebug, "constructor.");
}

void* QDAppSettingsController::cast(const char* token) {
    N_CAST_AS(QDAppSettingsController)
    return NObject::cast(token);
}

NRef<QDAppSettingsController> QDAppSettingsController::shared() {
    NRef<NClassFactory> factory = NClassFactory::shared();
    return factory->singletonAs<QDAppSettingsController>(QDAppSettingsController::kClass);
}

void QDAppSettingsController::setSettings(NAppSettings* settings) {
    settings_ = NRef<NAppSettings>(settings);
}

NRef<NAppSettings> QDAppSettingsController::settings() {
    return settings_ ? settings_ : NAppSettings::sharedSettings();
}

NResult QDAppSettingsController::setBoolForKey(NString* key, bool value) {
    return store(key, NNumber::numberWithBool(value).get());
}

NResult QDAppSettingsController::setIntForKey(NString* key, int32_t value) {
    return store(key, NNumber::numberWithInt(value).get());
}

NResult QDAppSettingsController::setStringForKey(NString* key, NString* value) {
    return store(key, value);
}

NResult QDAppSettingsController::removeKey(NString* key) {
    return store(key, nullptr);
}

NResult QDAppSettingsController::store(NString* key, MObject* value) {
    NRef<NAppSettings> target = settings();
    if (!key || !target) return NResultInvalidArguments;
    target->setObjectForKey(value, key);
    NResult written = target->synchronize();
    if (!written.isOK())
        nlog(kQDAppSettingsControllerTag, this, kNLogLevelWarn, "settings not written [%d].", written.code());
    // What the running program applies by itself.
    if (NRef<QDPlatformHelper> helper = QDPlatformHelper::shared()) {
        if (key->isEqual(NSTR("verboseLogs")))
            helper->setFileLoggerLevel(target->boolForKey(key) ? kNLogLevelDebug : kNLogLevelInfo);
        else if (key->isEqual(NSTR("appcastChannel")) || key->isEqual(NSTR("adv.disableCheckForUpdates")))
            (void)helper->updaterSettings();  // answers the feed applied; nothing to do with it here
    }
    NRef<NNotificationCenter> center = NNotificationCenter::defaultCenter();
    NRef<NString> name = NString::stringWithUTF8String(kQDAppSettingsChangedNotificationName);
    center->postNotificationName(name.get(), this, nullptr);
    return written;
}
