// The settings model of this system's own settings editor: the form of a stored computer (VNC, RDP,
// QDP or SSH) or of a cloud computer, for the editor ("settingsModelKind.Desktop") and for the settings
// that can be changed while connected ("settingsModelKind.Live"). Registered with the class factory
// under "QDCommonModel", first of the four models.
//
// Computer form: the "Connection" section (name, groups, thumbnail, the agent keys while the policy
// allows the cloud, the address without an agent), then by the connection type the protocol's
// sections: VNC (port, notes, "VNC" with its "Authentication" subsection, the "SSH tunnel " section
// without an agent, then the "Settings" subsection), RDP (port, notes, "RDP" with "Authentication", the
// "Gateway" choices without an agent, "Settings", "Performance" and "Startup"), QDP (port and
// transport without an agent, notes, the "TARN" section), SSH nothing more.
// Cloud-computer form: the "Computer" section (name, groups, thumbnail, notes), then one section per
// connection editing that connection's own settings object (its headers name it as submodel).
//
// Every form is built afresh from the object's current values, the policy and the stored shared
// credentials. Stateless; built on the GUI thread; nothing locks.
#pragma once

#include "foundation/containers/NArray.h"
#include "foundation/containers/NDictionary.h"
#include "foundation/text/NString.h"
#include "settings/QDCommonModel.h"

class QDCloudSettings;

class QDDesktopModel : public QDCommonModel {
    N_OBJECT(QDDesktopModel)
public:
    QDDesktopModel() = default;
    void* cast(const char* token) override;

    // "settingsModelKind.Desktop" and "settingsModelKind.Live"; the options are not read.
    bool handlesKind(NString* kind, NDictionary* options) override;
    // The cloud-computer form for a cloud computer, else the computer form; the options are not read.
    NRef<NMutableArray> buildModel(NString* kind, NDictionary* options, QDSettingsModel* settings) override;

    static NRef<NMutableArray> buildComputerForm(QDSettingsModel* settings, NString* kind);
    static NRef<NMutableArray> buildCloudComputerForm(QDCloudSettings* settings, NString* kind);

    // ---- sections of this model ----
    // Desktop size (unless all monitors are used), scale, monitors, console, sound, printers, files.
    static void addRDPSettingsKeys(QDSettingsModel* settings, NMutableArray* form);
    // The performance hint, profile, compression, colour depth, the custom effects, the Retina switch.
    static void addRDPPerformanceKeys(QDSettingsModel* settings, NMutableArray* form);
    // The "TARN" section of the settings object, with its "Authentication" and "Settings" subsections.
    static void addQDPSection(QDSettingsModel* settings, NMutableArray* form);
    // The RemoteApp keys (no form of this system uses them).
    static void addRemoteAppKeys(QDSettingsModel* settings, NMutableArray* form);

protected:
    ~QDDesktopModel() override = default;
};
