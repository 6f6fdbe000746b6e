// The settings model of the television client ("settingsModelKind.tvOS"): the "Connection" section
// (name, the agent keys with the computer ID shown but not editable, the address without an agent),
// then by the connection type the VNC sections ("Authentication", "VNC settings", the SSH tunnel), the
// RDP sections ("Authentication" without a shared credential, "Desktop", "Performance", "Audio", the
// tunnel and gateway choices, "Advanced") or the QDP keys, all in the "Connection" section. Every header
// it adds is a level-0 section without submodel or icon. Registered with the class factory under
// "QDCommonModel", last of the four models. The options are not read.
//
// Stateless; built on the thread that asks; nothing locks.
#pragma once

#include "foundation/containers/NArray.h"
#include "foundation/containers/NDictionary.h"
#include "foundation/text/NString.h"
#include "settings/QDCommonModel.h"

class QDTVModel : public QDCommonModel {
    N_OBJECT(QDTVModel)
public:
    QDTVModel() = default;
    void* cast(const char* token) override;

    bool handlesKind(NString* kind, NDictionary* options) override;
    NRef<NMutableArray> buildModel(NString* kind, NDictionary* options, QDSettingsModel* settings) override;

    // The "Desktop" section: size, scale and the scale hint.
    static void addDesktopSection(QDSettingsModel* settings, NMutableArray* form);

protected:
    ~QDTVModel() override = default;
};
