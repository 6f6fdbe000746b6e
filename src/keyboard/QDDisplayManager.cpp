#include "keyboard/QDDisplayManager.h"

#include "foundation/NClassFactory.h"
#include "foundation/containers/NArray.h"
#include "foundation/containers/NNumber.h"

NRef<QDDisplayManager> QDDisplayManager::create() {
    NRef<NClassFactory> factory = NClassFactory::shared();
    if (!factory) return nullptr;
    return factory->createObjectAs<QDDisplayManager>(QDDisplayManager::kClass);
}

QDDisplayManager::QDDisplayManager() : requestedModes_(NMutableDictionary::dictionary()) {}

void* QDDisplayManager::cast(const char* token) {
    N_CAST_AS(QDDisplayManager)
    return NObject::cast(token);
}

NRef<QDDisplayConfig> QDDisplayManager::currentConfiguration() {
    NLockGuard guard(lock_);
    return configuration_;
}

void QDDisplayManager::setConfiguration(QDDisplayConfig* configuration) {
    NLockGuard guard(lock_);
    configuration_ = NRef<QDDisplayConfig>(configuration);
}

void QDDisplayManager::setRequestedMode(uint32_t displayId, uint32_t modeId) {
    NLockGuard guard(lock_);
    requestedModes_->setObjectForKey(NNumber::numberWithUnsignedInt(modeId).get(),
                                     NNumber::numberWithUnsignedInt(displayId).get());
}

NResult QDDisplayManager::applyRequestedModes() {
    NLockGuard guard(lock_);
    if (!configuration_) return NResultOK;
    NRef<NMutableArray> displayIds = requestedModes_->allKeys();
    for (uint64_t i = 0; i < displayIds->count(); ++i) {
        NNumber* displayId = ncast<NNumber>(displayIds->objectAtIndexNoRetain(i));
        NRef<NNumber> modeId = displayId ? requestedModes_->numberForKey(displayId) : nullptr;
        if (!modeId) continue;
        NRef<QDDisplayMode> mode =
            configuration_->modeForDisplay(displayId->unsignedIntValue(), modeId->unsignedIntValue());
        if (!mode) continue;
        // A mode the display refuses leaves the others to be tried.
        (void)setDisplayMode(displayId->unsignedIntValue(), mode.get());
    }
    return NResultOK;
}
