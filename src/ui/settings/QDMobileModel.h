// The settings model of the phone and tablet clients ("settingsModelKind.iOS", "settingsModelKind.Android")
// and of their settings while connected ("settingsModelKind.iOSLive", "settingsModelKind.AndroidLive").
// Registered with the class factory under "QDCommonModel" after the kiosk model.
//
// Forms: for a live kind the live form (on iOS the action buttons first, then the connection's
// changeable settings and the viewer's); for a cloud computer one submodel item per connection, each
// opening that connection's own form with only its connection sections; otherwise the computer form
// ("Common", "Connection", the protocol's sections, "Notes (optional)"). Every header is a level-0
// section without submodel or icon (the shared SSH tunnel header keeps its icon).
//
// Options read (boolean numbers; absent or no dictionary is false):
// "kRFBServerSettingsModelOption_OnlySubmodel" (only the connection-specific sections),
// "kRFBServerSettingsModelOption_HideCategorySelector" (no "categories"), and for the live kinds one flag per
// action button ("takeScreenshot", "zoom11", "fullscreen", "unlockRemoteScreen", "lockRemoteScreen",
// "hideConnInfo", "showConnInfo", "sendClipboard", "recvClipboard").
//
// Stateless; built on the thread that asks; nothing locks.
#pragma once

#include "foundation/containers/NArray.h"
#include "foundation/containers/NDictionary.h"
#include "foundation/text/NString.h"
#include "settings/QDCommonModel.h"

class QDCloudSettings;

class QDMobileModel : public QDCommonModel {
    N_OBJECT(QDMobileModel)
public:
    QDMobileModel() = default;
    void* cast(const char* token) override;

    bool handlesKind(NString* kind, NDictionary* options) override;
    NRef<NMutableArray> buildModel(NString* kind, NDictionary* options, QDSettingsModel* settings) override;

    static NRef<NMutableArray> buildComputerForm(NString* kind, NDictionary* options,
                                                 QDSettingsModel* settings);
    static NRef<NMutableArray> buildLiveForm(NString* kind, NDictionary* options, QDSettingsModel* settings);
    static NRef<NMutableArray> buildCloudComputerForm(NString* kind, NDictionary* options,
                                                      QDCloudSettings* settings);
    // The "Desktop" section: size (not depending on the monitors switch), scale and the scale hint.
    static void addDesktopSection(QDSettingsModel* settings, NMutableArray* form);

protected:
    ~QDMobileModel() override = default;
};
