// The settings model of the kiosk clients ("settingsModelKind.AndroidKiosk",
// "settingsModelKind.iOSVNCKiosk", "settingsModelKind.iOSRDPKiosk", "settingsModelKind.WinRDPKiosk"):
// one form that covers VNC and RDP computers alike, without looking at the connection type —
// "Connection", the VNC "Authentication", the inline "SSH tunnel" keys with the RDP port, the RDP
// "Authentication", "RDP settings" and "Kiosk settings". Every header is a level-0 section without
// submodel or icon; there is no shared-credential choice. Registered with the class factory under
// "QDCommonModel" after the desktop model. The options are not read.
//
// Stateless; built on the thread that asks; nothing locks.
#pragma once

#include "foundation/containers/NArray.h"
#include "foundation/containers/NDictionary.h"
#include "foundation/text/NString.h"
#include "settings/QDCommonModel.h"

class QDKioskModel : public QDCommonModel {
    N_OBJECT(QDKioskModel)
public:
    QDKioskModel() = default;
    void* cast(const char* token) override;

    bool handlesKind(NString* kind, NDictionary* options) override;
    NRef<NMutableArray> buildModel(NString* kind, NDictionary* options, QDSettingsModel* settings) override;

    // The "SSH tunnel" header, the switch "ssh.useTunnel" and, while it is on, the inline tunnel's keys.
    static void addSSHTunnelKeys(QDSettingsModel* settings, NMutableArray* form);

protected:
    ~QDKioskModel() override = default;
};
