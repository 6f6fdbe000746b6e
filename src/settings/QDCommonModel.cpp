#include "settings/QDCommonModel.h"

#include "settings/QDSettingsModel.h"

void* QDCommonModel::cast(const char* token) {
    N_CAST_AS(QDCommonModel)
    if (void* p = NObject::cast(token)) return p;
    N_CAST_AS(QDSettingsModelBuilder)
    return nullptr;
}

NRef<QDCommonModel> QDCommonModel::modelForKind(NString* kind, NDictionary* options, NClassFactory* factory) {
    if (!kind) return nullptr;
    NRef<NClassFactory> shared;
    if (!factory) {
        shared = NClassFactory::shared();
        factory = shared.get();
    }
    int32_t count = factory->implementationCount(QDCommonModel::kClass);
    for (int32_t i = 0; i < count; ++i) {
        NRef<QDCommonModel> model(
            ncast<QDCommonModel>(factory->createObject(QDCommonModel::kClass, i).get()));
        if (model && model->handlesKind(kind, options)) return model;
    }
    return nullptr;
}

NRef<NMutableArray> QDCommonModel::buildFormModel(NString* kind, NDictionary* options,
                                                  QDSettingsModel* settings, NClassFactory* factory) {
    NRef<QDCommonModel> model = modelForKind(kind, options, factory);
    return model ? model->buildModel(kind, options, settings) : nullptr;
}

bool QDCommonModel::isLiveKind(NString* kind) {
    return nisEqualObjectsOrBothNull(kind, NSTR("settingsModelKind.Live")) ||
           nisEqualObjectsOrBothNull(kind, NSTR("settingsModelKind.iOSLive")) ||
           nisEqualObjectsOrBothNull(kind, NSTR("settingsModelKind.AndroidLive"));
}
