// The settings-editor models: one class per group of model kinds ("settingsModelKind.Desktop",
// "settingsModelKind.Live", ...), each registered with the class factory under "QDCommonModel". A
// settings object's form (`QDSettingsModel::formModel`) is built by the first registered model that
// accepts the kind. The models themselves and their shared section builders belong to the settings
// editor, which derives them from this base; this file holds the base and the choice of a model.
//
// Models are stateless; a new instance is made for every request.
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

protected:
    QDCommonModel() = default;
    ~QDCommonModel() override = default;
};
