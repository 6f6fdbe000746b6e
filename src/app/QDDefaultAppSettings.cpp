#include "app/QDDefaultAppSettings.h"

#include <cstdint>

#include "foundation/io/NAppSettings.h"
#include "foundation/text/NString.h"

namespace {

enum class QDDefaultKind {
    kBool,
    kInt,
    kLongLong,
    kDouble,
    kString,
    kSyncRule,
    kMigrationRule,
    kRemovalRule,
    kChannelRule
};

struct QDDefaultEntry {
    const char* key;
    QDDefaultKind kind;
    double number;     // bool, int, long long and double defaults
    const char* text;  // string defaults
};

constexpr QDDefaultEntry kQDDefaultEntries[] = {
    {"isShowingIconInDock", QDDefaultKind::kBool, 1, nullptr},
    {"isShowingServerListAtStart", QDDefaultKind::kBool, 1, nullptr},
    {"isAutoMergingViewerWindows", QDDefaultKind::kBool, 1, nullptr},
    {"isShowingOSColumn", QDDefaultKind::kBool, 1, nullptr},
    {"isShowingUsernameColumn", QDDefaultKind::kBool, 1, nullptr},
    {"isShowingProtocolsColumn", QDDefaultKind::kBool, 1, nullptr},
    {"kQDSettingsKeyDefaultConnectionMode", QDDefaultKind::kInt, 1, nullptr},
    {"assistMode", QDDefaultKind::kBool, 1, nullptr},
    {"isDefaultSyncClipboard", QDDefaultKind::kBool, 1, nullptr},
    {"isInputLockIndicatorEnabled", QDDefaultKind::kBool, 1, nullptr},
    {"isClipboardNotifierEnabled", QDDefaultKind::kBool, 1, nullptr},
    {"isViewerAutofocusEnabled", QDDefaultKind::kBool, 0, nullptr},
    {"shouldConfirmViewerClose", QDDefaultKind::kBool, 0, nullptr},
    {"mac.showMainWindowTitle", QDDefaultKind::kBool, 1, nullptr},
    {"mac.serverListMode", QDDefaultKind::kInt, 1, nullptr},
    {"mac.showScannerList", QDDefaultKind::kBool, 1, nullptr},
    {"mac.serversSortType", QDDefaultKind::kInt, 2, nullptr},
    {"mac.mainWindowWidth", QDDefaultKind::kInt, 1000, nullptr},
    {"mac.mainWindowHeight", QDDefaultKind::kInt, 400, nullptr},
    {"mac.mainWindowWasMaximized", QDDefaultKind::kBool, 0, nullptr},
    {"mac.scannerPanelWidth", QDDefaultKind::kInt, 200, nullptr},
    {"mac.actionsPanelWidth", QDDefaultKind::kInt, 200, nullptr},
    {"pauseViewerOnHide", QDDefaultKind::kBool, 0, nullptr},
    {"magnifyGestureGoesToServer", QDDefaultKind::kBool, 1, nullptr},
    {"enableAutoreconnect", QDDefaultKind::kBool, 1, nullptr},
    {"enableHEVC", QDDefaultKind::kBool, 0, nullptr},
    {"viewer.blackBackground", QDDefaultKind::kBool, 0, nullptr},
    {"multiViewerGridItemWidth", QDDefaultKind::kDouble, 0.0, nullptr},
    {"multiViewerSlideshowPeriod", QDDefaultKind::kDouble, 2.0, nullptr},
    {"multiViewerShowServerInfo", QDDefaultKind::kBool, 1, nullptr},
    {"multiViewerServerTitleType", QDDefaultKind::kInt, 0, nullptr},
    {"multiViewerShowUserIcon", QDDefaultKind::kBool, 1, nullptr},
    {"multiViewerImageQuality", QDDefaultKind::kInt, 1, nullptr},
    {"multiViewerMoveMouseOnConnect", QDDefaultKind::kBool, 0, nullptr},
    {"win.skippedUpdateVersion", QDDefaultKind::kInt, 0, nullptr},
    {"isShowingIconInMenubar", QDDefaultKind::kBool, 0, nullptr},
    {"win.fullscreenByMaximization", QDDefaultKind::kBool, 0, nullptr},
    {"win.mouseWheelSensitivity", QDDefaultKind::kInt, 1, nullptr},
    {"disableHWDecoders", QDDefaultKind::kBool, 0, nullptr},
    {"syncMethod", QDDefaultKind::kSyncRule, 0, "sync.folder"},
    {"uploadConnInfo", QDDefaultKind::kBool, 1, nullptr},
    {"kQDSettingsKeySaveCredentialsByDefault", QDDefaultKind::kBool, 1, nullptr},
    {"mac.cloudSyncServers", QDDefaultKind::kMigrationRule, 0, nullptr},
    {"isCloudKeychainEnabled", QDDefaultKind::kBool, 0, nullptr},
    {"proxyType", QDDefaultKind::kInt, 1, nullptr},
    {"adv.useDevelGS", QDDefaultKind::kRemovalRule, 0, nullptr},
    {"appcastChannel", QDDefaultKind::kChannelRule, 0, "standard"},
    {"webapi.isEnabled", QDDefaultKind::kBool, 0, nullptr},
    {"webapi.address", QDDefaultKind::kString, 0, "127.0.0.1"},
    {"webapi.port", QDDefaultKind::kInt, 8181, nullptr},
    {"isP2PUDPEnabled", QDDefaultKind::kBool, 1, nullptr},
    {"isP2PLocalTCPEnabled", QDDefaultKind::kBool, 1, nullptr},
    {"viewerAutocloseTimeout", QDDefaultKind::kLongLong, 0, nullptr},
    {"doNotShowStorageImportDialog", QDDefaultKind::kBool, 0, nullptr},
    {"isAutoShowingChatWindow", QDDefaultKind::kBool, 1, nullptr},
};

// The stored text under the key when it is a string equal to one of the two texts.
bool defaultSettingIsOneOf(NAppSettings* settings, NString* key, const char* first, const char* second) {
    NRef<NObject> value = settings->objectForKey(key);
    NString* text = value ? ncast<NString>(value.get()) : nullptr;
    if (!text) return false;
    NRef<NString> a = NString::stringWithUTF8String(first);
    NRef<NString> b = NString::stringWithUTF8String(second);
    return text->isEqual(a.get()) || text->isEqual(b.get());
}

}  // namespace

NResult qdRegisterDefaultAppSettings(NAppSettings* given) {
    NRef<NAppSettings> settings = given ? NRef<NAppSettings>(given) : NAppSettings::sharedSettings();
    if (!settings) return NResultFail;
    for (const QDDefaultEntry& entry : kQDDefaultEntries) {
        NRef<NString> key = NString::stringWithUTF8String(entry.key);
        bool present = settings->hasObjectForKey(key.get());
        switch (entry.kind) {
            case QDDefaultKind::kBool:
                if (!present) settings->setBoolForKey(entry.number != 0, key.get());
                break;
            case QDDefaultKind::kInt:
                if (!present) settings->setIntForKey(int32_t(entry.number), key.get());
                break;
            case QDDefaultKind::kLongLong:
                if (!present) settings->setLongLongForKey(int64_t(entry.number), key.get());
                break;
            case QDDefaultKind::kDouble:
                if (!present) settings->setDoubleForKey(entry.number, key.get());
                break;
            case QDDefaultKind::kString:
                if (!present)
                    settings->setObjectForKey(NString::stringWithUTF8String(entry.text).get(), key.get());
                break;
            case QDDefaultKind::kSyncRule:
                if (!defaultSettingIsOneOf(settings.get(), key.get(), "sync.folder", "sync.qdcloud"))
                    settings->setObjectForKey(NString::stringWithUTF8String(entry.text).get(), key.get());
                break;
            case QDDefaultKind::kMigrationRule:
                if (present) {
                    settings->setObjectForKey(NSTR("sync.icloud"), NSTR("syncMethod"));
                    settings->removeObjectForKey(key.get());
                }
                break;
            case QDDefaultKind::kRemovalRule:
                if (present) settings->removeObjectForKey(key.get());
                break;
            case QDDefaultKind::kChannelRule:
                if (!defaultSettingIsOneOf(settings.get(), key.get(), "standard", "testing"))
                    settings->setObjectForKey(NString::stringWithUTF8String(entry.text).get(), key.get());
                break;
        }
    }
    // Written beside the start, which does not wait for the disk for them: a start that ends before
    // they are written registers them again.
    settings->synchronizeLater();
    return NResultOK;
}
