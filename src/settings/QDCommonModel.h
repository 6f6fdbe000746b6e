// The settings-editor models: one class per group of model kinds ("settingsModelKind.Desktop",
// "settingsModelKind.Live", ...), each registered with the class factory under "QDCommonModel". A
// settings object's form (`QDSettingsModel::formModel`) is built by the first registered model that
// accepts the kind. The models themselves belong to the settings editor (src/ui/settings/), which
// derives them from this base; this file holds the base, the choice of a model and the section
// builders the models share (the shared-credential choice, the VNC authentication and connection
// keys, the SSH tunnel and RD gateway choices, the agent keys, the computer-ID field, the QDP
// transport choice and the display-mode choice).
//
// The section builders read the settings object through its typed accessors, so a value the class
// answers as a default counts as set; a missing value compares unequal to everything and counts as
// off. Whether a computer's "commonCredentialUID" still names a stored shared credential is asked of
// the server list (the class-factory singleton "QDServerList", through MQDCommonCredentialSource);
// without one, no credential is stored.
//
// Models are stateless; a new instance is made for every request. Forms are built on the thread that
// asks for them (the GUI thread); nothing here locks.
#pragma once

#include "foundation/NClassFactory.h"
#include "foundation/containers/NArray.h"
#include "foundation/containers/NDictionary.h"
#include "foundation/core/NObject.h"
#include "foundation/text/NString.h"
#include "settings/QDSettingsModelBuilder.h"

class QDSettingsModel;

// The model kinds this system's own editors ask for.
#define kQDSettingsModelKindDesktop NSTR("settingsModelKind.Desktop")
#define kQDSettingsModelKindLive NSTR("settingsModelKind.Live")
// The kinds of the other clients' forms.
#define kQDSettingsModelKindAndroidKiosk NSTR("settingsModelKind.AndroidKiosk")
#define kQDSettingsModelKindIOSVNCKiosk NSTR("settingsModelKind.iOSVNCKiosk")
#define kQDSettingsModelKindIOSRDPKiosk NSTR("settingsModelKind.iOSRDPKiosk")
#define kQDSettingsModelKindWinRDPKiosk NSTR("settingsModelKind.WinRDPKiosk")
#define kQDSettingsModelKindIOS NSTR("settingsModelKind.iOS")
#define kQDSettingsModelKindIOSLive NSTR("settingsModelKind.iOSLive")
#define kQDSettingsModelKindAndroid NSTR("settingsModelKind.Android")
#define kQDSettingsModelKindAndroidLive NSTR("settingsModelKind.AndroidLive")
#define kQDSettingsModelKindTVOS NSTR("settingsModelKind.tvOS")

// Model options (boolean numbers of the options dictionary), read by the mobile model only.
#define kQDSettingsModelOptionOnlySubmodel NSTR("kRFBServerSettingsModelOption_OnlySubmodel")
#define kQDSettingsModelOptionHideCategorySelector NSTR("kRFBServerSettingsModelOption_HideCategorySelector")

class QDCommonModel : public NObject, public QDSettingsModelBuilder {
    N_OBJECT(QDCommonModel)
public:
    void* cast(const char* token) override;

    // True when this model builds forms of the kind.
    virtual bool handlesKind(NString* kind, NDictionary* options) = 0;
    // The form array for the settings object.
    virtual NRef<NMutableArray> buildModel(NString* kind, NDictionary* options,
                                           QDSettingsModel* settings) = 0;

    // The first model registered in the factory (null: the shared one) that accepts the kind, or null.
    static NRef<QDCommonModel> modelForKind(NString* kind, NDictionary* options,
                                            NClassFactory* factory = nullptr);
    // That model's form for the settings object, or null when no model accepts the kind.
    static NRef<NMutableArray> buildFormModel(NString* kind, NDictionary* options, QDSettingsModel* settings,
                                              NClassFactory* factory = nullptr);
    // True for "settingsModelKind.Live", "settingsModelKind.iOSLive" and "settingsModelKind.AndroidLive".
    static bool isLiveKind(NString* kind);

    // ---- shared section builders: each appends to the form for the settings object ----
    // {"type": "commonCredentialUID", "id": "commonCredentialUID", "localizedTitle": "Use credentials"}.
    static void addCredentialField(QDSettingsModel* settings, NMutableArray* form);
    // The credential choice; unless it names a stored credential, "securityType" and the keys of the
    // VNC security type (2, 30, 113, 259).
    static void addVNCAuthenticationKeys(QDSettingsModel* settings, NMutableArray* form);
    // A VNC computer's connection keys for the kind (live kinds leave some out and add others);
    // nothing for another connection type.
    static void addVNCSettingsKeys(QDSettingsModel* settings, NMutableArray* form, NString* kind);
    // The "SSH tunnel " header (when asked), the SSH server choice, and when disabled the hint (when
    // asked).
    static void addSSHTunnelSection(QDSettingsModel* settings, NMutableArray* form, bool disabled,
                                    bool withHeader, bool withHint);
    // The same for the RD gateway choice.
    static void addRDGatewaySection(QDSettingsModel* settings, NMutableArray* form, bool disabled,
                                    bool withHeader, bool withHint);
    // "agent.useAgentKind", then "address" and "agent.port" for a local agent, the computer-ID field
    // (disabled unless editable) for the cloud.
    static void addAgentSection(QDSettingsModel* settings, NMutableArray* form, bool editable);
    // The string field "agent.machineUID".
    static void addComputerIDField(NMutableArray* form, bool disabled);
    // The choice of "qdp.protocol": TCP or UDP.
    static void addQDPProtocolField(QDSettingsModel* settings, NMutableArray* form);
    // A choice of "connectionType" among VNC, RDP and QDP (no form of this system uses it).
    static void addConnectionTypeField(NMutableArray* form, bool disabled);
    // The resolution choice of the display whose mode key ("qdp.display0ModeID" ...
    // "qdp.display9ModeID") is given: the modes the computer's display list holds for it, best first.
    static void addDisplayModeField(NString* modeKey, QDSettingsModel* settings, NMutableArray* form);

    // ---- what the forms read of a settings object ----
    // True when "commonCredentialUID" is set and the server list's storage holds a credential with it.
    static bool usesStoredCommonCredential(QDSettingsModel* settings);
    // True when the string under the key equals the value (false when absent or not a string).
    static bool settingIs(QDSettingsModel* settings, NString* key, NString* value);
    // The key's bool value (false when absent).
    static bool settingIsOn(QDSettingsModel* settings, NString* key);
    // True when the key holds a value; an empty string counts as none.
    static bool settingHasValue(QDSettingsModel* settings, NString* key);
    // True when the options dictionary holds the flag on (no dictionary: false).
    static bool optionIsOn(NDictionary* options, NString* flag);
    // The computer's display list (null for an object that is not a computer or before a connection
    // reported it).
    static NRef<NArray> displayListOf(QDSettingsModel* settings);

protected:
    QDCommonModel() = default;
    ~QDCommonModel() override = default;
};
