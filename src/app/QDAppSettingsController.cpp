#include "app/QDAppSettingsController.h"

#include "app/QDPlatformHelper.h"
#include "foundation/NClassFactory.h"
#include "foundation/containers/NArray.h"
#include "foundation/containers/NDictionary.h"
#include "foundation/containers/NNumber.h"
#include "foundation/core/NLog.h"
#include "foundation/io/NAppSettings.h"
#include "foundation/text/NLocalize.h"
#include "foundation/text/NString.h"
#include "foundation/thread/NNotificationCenter.h"
#include "settings/QDSettingsModel.h"

namespace {
constexpr char kQDAppSettingsControllerTag[] = "AppSettings";
constexpr char kQDAppSettingsControllerRemoveComment[] = "[Mac] App Settings - remove dialog message";

QDAppSettingsWindows& appSettingsControllerWindows() {
    static QDAppSettingsWindows windows;
    return windows;
}

void appSettingsControllerOpen(const std::function<void()>& open, const char* what) {
    if (open)
        open();
    else
        nlog(kQDAppSettingsControllerTag, nullptr, kNLogLevelWarn, "no %s window.", what);
}

// A computer's "name": from its settings object or its dictionary; empty when it has none.
NRef<NString> appSettingsControllerComputerName(NObject* computer) {
    NRef<NObject> value;
    if (QDSettingsModel* model = ncast<QDSettingsModel>(computer))
        value = model->objectForKey(NSTR("name"));
    else if (NDictionary* dictionary = ncast<NDictionary>(computer))
        value = dictionary->objectForKey(NSTR("name"));
    NString* name = ncast<NString>(value.get());
    return name ? NRef<NString>(name) : NString::string();
}
}  // namespace

NObject* QDAppSettingsController::create() {
    return new QDAppSettingsController();  // the class factory adopts it
}

QDAppSettingsController::QDAppSettingsController() {
    nlog(kQDAppSettingsControllerTag, this, kNLogLevelDebug, "constructor.");
    NRef<NNotificationCenter> center = NNotificationCenter::defaultCenter();
    NRef<NString> name = NString::stringWithUTF8String(kQDAppSettingsChangedNotificationName);
    center->addObserver(this, &QDAppSettingsController::appSettingsChanged, name.get(), nullptr);
    center->addObserver(this, &QDAppSettingsController::appSettingsChangedExternally,
                        NSTR("kNAppSettingsDidChangeExternallyNotification"), nullptr);
}

QDAppSettingsController::~QDAppSettingsController() {
    cancel();
}

void QDAppSettingsController::cancel() {
    NNotificationCenter::defaultCenter()->removeObserver(this, nullptr, nullptr);
}

void QDAppSettingsController::appSettingsChanged(NRef<NNotification>) {
    // The windows that show settings observe the notification themselves.
    nlog(kQDAppSettingsControllerTag, this, kNLogLevelDebug, "notification: app settings changed.");
}

void QDAppSettingsController::appSettingsChangedExternally(NRef<NNotification>) {
    nlog(kQDAppSettingsControllerTag, this, kNLogLevelDebug,
         "notification: app settings changed externally, resend internal notification.");
    NRef<NString> name = NString::stringWithUTF8String(kQDAppSettingsChangedNotificationName);
    NNotificationCenter::defaultCenter()->postNotificationName(name.get(), NNull::null().get(), nullptr);
}

// ---- the settings windows ----

void QDAppSettingsController::setWindows(QDAppSettingsWindows windows) {
    appSettingsControllerWindows() = std::move(windows);
}

bool QDAppSettingsController::hasSettingsWindow() {
    return static_cast<bool>(appSettingsControllerWindows().showSettings);
}

void QDAppSettingsController::showSettings() {
    appSettingsControllerOpen(appSettingsControllerWindows().showSettings, "settings");
}

void QDAppSettingsController::showSSHTunnelsPage() {
    appSettingsControllerOpen(appSettingsControllerWindows().showSSHTunnelsPage, "SSH tunnels");
}

void QDAppSettingsController::showRDGatewaysPage() {
    appSettingsControllerOpen(appSettingsControllerWindows().showRDGatewaysPage, "RD gateways");
}

void QDAppSettingsController::showCredentialsPage() {
    appSettingsControllerOpen(appSettingsControllerWindows().showCredentialsPage, "credentials");
}

void QDAppSettingsController::showAdvancedSettings() {
    appSettingsControllerOpen(appSettingsControllerWindows().showAdvancedSettings, "advanced settings");
}

NRef<NString> QDAppSettingsController::removeDialogMessage(NString* title, NArray* computers) {
    NRef<NMutableString> message = NMutableString::string();
    if (title) {
        message->appendString(title);
        message->appendString(NSTR("\n\n"));
    }
    const uint64_t count = computers ? computers->count() : 0;
    if (count == 0) {
        message->appendString(
            nlocalize("No computers currently use it.", kQDAppSettingsControllerRemoveComment).get());
    } else if (count == 1) {
        message->appendString(
            nlocalize("This computer currently uses it:", kQDAppSettingsControllerRemoveComment).get());
        message->appendString(NSTR("\n"));
        message->appendString(appSettingsControllerComputerName(computers->objectAtIndexNoRetain(0)).get());
    } else {
        message->appendString(
            nlocalize("These computers currently use it:", kQDAppSettingsControllerRemoveComment).get());
        message->appendString(NSTR("\n"));
        const uint64_t shown = count < 3 ? count : 3;
        for (uint64_t i = 0; i < shown; ++i) {
            if (i > 0) message->appendString(NSTR(", "));
            message->appendString(
                appSettingsControllerComputerName(computers->objectAtIndexNoRetain(i)).get());
        }
        if (count > 3) message->appendString(NSTR(", ..."));
    }
    return NRef<NString>(message.get());
}

void* QDAppSettingsController::cast(const char* token) {
    N_CAST_AS(QDAppSettingsController)
    N_CAST_AS(MCancellable)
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
    center->postNotificationName(name.get(), NNull::null().get(), nullptr);
    return written;
}
