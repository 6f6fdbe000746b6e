#include "app/QDKeyboardProfile.h"

#include <QCoreApplication>

#include "foundation/qt/NStringQt.h"
#include "keyboard/QDKeyMapper.h"
#include "settings/QDConnectionTypes.h"
#include "settings/RDPSettings.h"
#include "settings/RFBServerSettingsKeys.h"
#include "settings/RFBSettings.h"

namespace {

NRef<NString> keyboardProfileTranslated(const char* source, const char* comment) {
    return NStringQt::stringWithQString(QCoreApplication::translate("QDServerConnection", source, comment));
}

}  // namespace

NString* QDKeyboardProfile::profileFor(RFBServerSettings* settings, NString* hostOS) {
    NRef<NObject> typeValue = settings->objectForKey(kRFBKeyConnectionType);
    NString* type = ncast<NString>(typeValue.get());
    if (type && type->isEqual(kQDConnectionTypeQDP))
        return hostOS && hostOS->isEqual(NSTR("macosx")) ? kQDKeyProfileMacTARN : kQDKeyProfileWinTARN;
    if (RFBSettings* rfb = ncast<RFBSettings>(settings))
        return rfb->isAppleServer() ? kQDKeyProfileMacSS : kQDKeyProfileOther;
    if (ncast<RDPSettings>(settings)) return kQDKeyProfileWinRDP;
    return kQDKeyProfileOther;
}

void QDKeyboardProfile::setProfile(NString* profile) {
    profile_ = NRef<NString>(profile);
}

bool QDKeyboardProfile::readMode(QDKeyMapper* mapper) {
    if (!profile_ || !mapper) return false;
    mode_ = mapper->modeForProfile(profile_.get());
    return true;
}

NRef<NString> QDKeyboardProfile::modeName() const {
    const char* comment = "[Desktop] Viewer - keyboard mode";
    switch (mode_) {
        case kQDKeyboardModeSmart:
            return keyboardProfileTranslated("Smart", comment);
        case kQDKeyboardModeRaw:
            return keyboardProfileTranslated("Raw", comment);
        case kQDKeyboardModeRawAllShortcuts:
            return keyboardProfileTranslated("Raw, all shortcuts", comment);
        default:
            return nullptr;
    }
}
