#include "foundation/core/NSelector.h"

void* NSelectorBase::cast(const char* token) {
    N_CAST_AS(NSelectorBase)
    return NObject::cast(token);
}

bool NSelectorBase::hasTarget(MObject* object) {
    NObject* header = object ? object->self() : nullptr;
    return header != nullptr && header == target_;
}

void NSelectorBase::retainTarget() {
    if (target_) target_->retain();
}

void NSelectorBase::releaseTarget() {
    if (target_) target_->release();
}

void* nselector_detail::castWithTarget(NObject* self, const char* token) {
    if (token == NSelectorWithTarget::kClass || token == NSelector::kClass || token == NSelectorBase::kClass)
        return self;
    return self->NObject::cast(token);
}
