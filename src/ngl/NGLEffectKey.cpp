#include "ngl/NGLEffectKey.h"

#include "foundation/containers/NDictionary.h"

NGLEffectKey::NGLEffectKey(int32_t type, NDictionary* options) : type_(type), options_(options) {}

NGLEffectKey::~NGLEffectKey() = default;

NRef<NGLEffectKey> NGLEffectKey::keyWithType(int32_t type, NDictionary* options) {
    return nnew<NGLEffectKey>(type, options);
}

void* NGLEffectKey::cast(const char* token) {
    N_CAST_AS(NGLEffectKey)
    return NObject::cast(token);
}

bool NGLEffectKey::hasOptions() const {
    return options_ && options_->count() > 0;
}

bool NGLEffectKey::isEqual(MObject* other) {
    NGLEffectKey* key = ncast<NGLEffectKey>(other);
    if (!key || key->type_ != type_) return false;
    if (!hasOptions() || !key->hasOptions()) return !hasOptions() && !key->hasOptions();
    return options_->isEqual(key->options_.get());
}

uint64_t NGLEffectKey::hash() {
    uint64_t type = static_cast<uint64_t>(static_cast<int64_t>(type_));
    if (!hasOptions()) return type;
    return options_->hash() + 31 * type + 22103;
}
