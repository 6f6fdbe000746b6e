#include "ngl/NGLShaderRepo.h"

#include "foundation/containers/NDictionary.h"
#include "foundation/containers/NNumber.h"
#include "foundation/core/NClassRegistry.h"
#include "ngl/NGLEffectKey.h"
#include "ngl/scene/NGLEffect.h"

void* NGLShaderCreator::cast(const char* token) {
    N_CAST_AS(NGLShaderCreator)
    return NObject::cast(token);
}

NGLShaderRepo::NGLShaderRepo() : effects_(NMutableDictionary::dictionary()) {}

NGLShaderRepo::~NGLShaderRepo() = default;

NRef<NGLShaderRepo> NGLShaderRepo::repository() {
    return nnew<NGLShaderRepo>();
}

void* NGLShaderRepo::cast(const char* token) {
    N_CAST_AS(NGLShaderRepo)
    return NObject::cast(token);
}

void NGLShaderRepo::registerEffect(NGLEffect* effect) {
    if (!effect) return;
    NRef<NNumber> key = NNumber::numberWithInt(static_cast<int32_t>(effect->type()));
    effects_->setObjectForKey(effect, key.get());
}

NRef<NGLEffect> NGLShaderRepo::effectForType(int32_t type) {
    NRef<NNumber> key = NNumber::numberWithInt(type);
    return effects_->objectOfClassForKey<NGLEffect>(key.get());
}

NRef<NGLEffect> NGLShaderRepo::effectForKey(NGLEffectKey* key) {
    if (!key) return nullptr;
    if (NRef<NGLEffect> kept = effects_->objectOfClassForKey<NGLEffect>(key)) return kept;
    if (!key->options()) return nullptr;
    NRef<NGLEffect> base = effectForType(key->type());
    if (!base) return nullptr;
    NRef<NGLEffect> variant = base->effectWithOptions(key->options());
    if (variant) effects_->setObjectForKey(variant.get(), key);
    return variant;
}

void NGLShaderRepo::removeAllEffects() {
    effects_->removeAllObjects();
}

uint64_t NGLShaderRepo::count() {
    return effects_->count();
}

int32_t NGLShaderRepo::registerEffectsOfCreators(int32_t backend) {
    NRef<NClassRegistry> registry = NClassRegistry::shared();
    return registerEffectsOfCreators(backend, registry.get());
}

int32_t NGLShaderRepo::registerEffectsOfCreators(int32_t backend, NClassRegistry* registry) {
    if (!registry) return 0;
    int32_t registered = 0;
    int32_t count = registry->implementationCount(kNClassFactoryName, "NGLShaderCreator");
    for (int32_t i = 0; i < count; ++i) {
        NRef<NGLShaderCreator> creator =
            ncast<NGLShaderCreator>(registry->createObject(kNClassFactoryName, "NGLShaderCreator", i));
        if (!creator || creator->backend() != backend) continue;
        creator->registerEffects(this);
        ++registered;
    }
    return registered;
}
