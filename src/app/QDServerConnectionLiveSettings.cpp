// The live settings of a server connection's session. GUI thread.
#include "app/QDServerConnectionLiveSettings.h"

#include "foundation/containers/NNumber.h"
#include "foundation/core/NLog.h"
#include "settings/QDPSettings.h"
#include "settings/RDPSettings.h"
#include "settings/RFBServerSettings.h"
#include "settings/RFBSettings.h"

namespace {

constexpr char kQDServerConnectionLiveSettingsTag[] = "ServerConnection";

const char* liveTextOrNull(NString* value) {
    return value && value->length() ? value->UTF8String() : "NULL";
}

}  // namespace

void QDServerConnectionLiveSettings::change(const Session& s, const char* requiredClass,
                                            const std::function<bool(RFBServerSettings*)>& change) {
    if (!s.settings || !s.apply) return;
    NRef<RFBServerSettings> current = s.settings();
    if (!current) return;
    if (requiredClass && !current->cast(requiredClass)) return;
    if (!change(current.get())) return;
    s.apply(current.get());
}

void QDServerConnectionLiveSettings::toggleBool(const Session& s, const char* requiredClass, NString* key,
                                                const char* message) {
    change(s, requiredClass, [&](RFBServerSettings* current) {
        bool value = !current->boolForKey(key);
        nlog(kQDServerConnectionLiveSettingsTag, logObject_, kNLogLevelInfo, message, value ? 1 : 0);
        (void)current->setObjectForKey(NNumber::numberWithBool(value).get(), key);
        return true;
    });
}

void QDServerConnectionLiveSettings::setServerOS(const Session& s, NString* os) {
    change(s, RFBSettings::kClass, [&](RFBServerSettings* current) {
        nlog(kQDServerConnectionLiveSettingsTag, logObject_, kNLogLevelInfo, "setting Server OS to %s.",
             liveTextOrNull(os));
        current->setHostOS(os);
        return true;
    });
}

void QDServerConnectionLiveSettings::setDisplay(const Session& s, uint32_t index) {
    change(s, nullptr, [&](RFBServerSettings* current) {
        nlog(kQDServerConnectionLiveSettingsTag, logObject_, kNLogLevelInfo, "setting display to %u.", index);
        current->selectDisplayAtIndex(index);
        return true;
    });
}

void QDServerConnectionLiveSettings::setBitsPerPixel(const Session& s, int32_t bpp) {
    change(s, RFBSettings::kClass, [&](RFBServerSettings* current) {
        nlog(kQDServerConnectionLiveSettingsTag, logObject_, kNLogLevelInfo, "setting BPP to %d.", bpp);
        ncast<RFBSettings>(current)->setPreferredBpp(NNumber::numberWithInt(bpp).get());
        return true;
    });
}

void QDServerConnectionLiveSettings::toggleAppleScaling(const Session& s) {
    toggleBool(s, RFBSettings::kClass, NSTR("apple.serverScalingEnabled"),
               "setting Apple Server Scaling to %d.");
}

void QDServerConnectionLiveSettings::setAppleQuality(const Session& s, NString* quality) {
    change(s, RFBSettings::kClass, [&](RFBServerSettings* current) {
        nlog(kQDServerConnectionLiveSettingsTag, logObject_, kNLogLevelInfo, "setting Apple Quality to %s.",
             liveTextOrNull(quality));
        ncast<RFBSettings>(current)->setAppleQualityLevel(quality);
        return true;
    });
}

void QDServerConnectionLiveSettings::setAppleDisplayType(const Session& s, bool isVirtual) {
    change(s, RFBSettings::kClass, [&](RFBServerSettings* current) {
        nlog(kQDServerConnectionLiveSettingsTag, logObject_, kNLogLevelInfo,
             "setting Apple Display Type to %d.", isVirtual ? 1 : 0);
        (void)current->setObjectForKey(
            isVirtual ? NSTR("apple.virtualDisplay") : NSTR("apple.hardwareDisplay"),
            NSTR("apple.displayType"));
        return true;
    });
}

void QDServerConnectionLiveSettings::setRDPScale(const Session& s, NString* scale) {
    change(s, RDPSettings::kClass, [&](RFBServerSettings* current) {
        nlog(kQDServerConnectionLiveSettingsTag, logObject_, kNLogLevelInfo, "setting RDP scale to %s.",
             liveTextOrNull(scale));
        (void)current->setObjectForKey(scale, NSTR("rdp.desktopScaleProfile"));
        return true;
    });
}

void QDServerConnectionLiveSettings::setQDPQuality(const Session& s, NString* quality) {
    change(s, nullptr, [&](RFBServerSettings* current) {
        nlog(kQDServerConnectionLiveSettingsTag, logObject_, kNLogLevelInfo, "setting TARN Quality to %s.",
             liveTextOrNull(quality));
        (void)current->setObjectForKey(quality, NSTR("qdp.qualityLevel"));
        return true;
    });
}

void QDServerConnectionLiveSettings::setDisplayMode(const Session& s, uint32_t displayIndex, NObject* mode) {
    change(s, QDPSettings::kClass, [&](RFBServerSettings* current) {
        if (displayIndex > 9) {
            // Only displays 0 to 9 have a mode key.
            nlog(kQDServerConnectionLiveSettingsTag, logObject_, kNLogLevelWarn,
                 "no display mode key for display %u, ignored.", displayIndex);
            return false;
        }
        nlog(kQDServerConnectionLiveSettingsTag, logObject_, kNLogLevelInfo, "setting Display Mode: %d: %N.",
             int32_t(displayIndex), mode);
        (void)current->setObjectForKey(mode, QDPSettings::displayModeIDAtIndex(displayIndex).get());
        return true;
    });
}

void QDServerConnectionLiveSettings::setClipboardAutoSyncEnabled(const Session& s, bool enabled) {
    change(s, nullptr, [&](RFBServerSettings* current) {
        nlog(kQDServerConnectionLiveSettingsTag, logObject_, kNLogLevelInfo,
             "setting clipboardAutoSyncEnabled to %d.", enabled ? 1 : 0);
        (void)current->setObjectForKey(NNumber::numberWithBool(enabled).get(),
                                       NSTR("clipboard.isAutoSyncEnabled"));
        return true;
    });
}

void QDServerConnectionLiveSettings::toggleClipboardAutoSync(const Session& s) {
    toggleBool(s, nullptr, NSTR("clipboard.isAutoSyncEnabled"), "setting clipboardAutoSyncEnabled to %d.");
}

void QDServerConnectionLiveSettings::toggleHideLocalCursor(const Session& s) {
    toggleBool(s, nullptr, NSTR("hideLocalCursor"), "setting hideLocalCursor to %d.");
}

void QDServerConnectionLiveSettings::toggleAlwaysShowCursor(const Session& s) {
    toggleBool(s, nullptr, NSTR("alwaysShowCursor"), "setting alwaysShowCursor to %d.");
}

void QDServerConnectionLiveSettings::toggleSound(const Session& s) {
    toggleBool(s, QDPSettings::kClass, NSTR("qdp.enableSound"), "setting sound: %d.");
}
