// The shader repository: the render manager's cache of the effects the scene objects of its view
// share. Built-in effects are registered under their effect type (an NNumber key); derived effects
// (a type with options, NGLEffectKey) are made on first request from the registered effect of the
// type (NGLEffect::effectWithDefines) and kept, so each variant is built once.
//
// Filling: each shader creator registered with the class registry under "NGLShaderCreator" (in chain
// order) whose back end is the context's registers its effects; a later creator of the chain
// replaces an earlier creator's effect of the same type.
//
// Also here: NGLShaderCreator, the base of the shader creators (the back ends' built-in shaders and
// the remote-screen renderer's own).
//
// Threading: no lock of its own; filled on the thread that attaches the context and then read by the
// threads that build scenes. Lifetime: owned by the render manager; keeps its effects retained.
#pragma once

#include <cstdint>

#include "foundation/core/NObject.h"

class NClassRegistry;
class NGLEffect;
class NGLEffectKey;
class NMutableDictionary;
class NGLShaderRepo;

class NGLShaderCreator : public NObject {
    N_OBJECT(NGLShaderCreator)
public:
    void* cast(const char* token) override;

    // ---- virtual operations, in this order ----
    // Makes the creator's built-in effects and registers each with the repository.
    virtual void registerEffects(NGLShaderRepo* repository) = 0;
    // The NGLContextBackend the shaders are written for.
    virtual int32_t backend() = 0;

    // The name the remote-screen renderer's creators use.
    void createShaders(NGLShaderRepo* repository) { registerEffects(repository); }

    // Runs `Register` (a creator's registration of its programs) once in the process, on the first
    // caller's thread while later callers wait; its answer every time.
    template <bool (*Register)()>
    static bool registerOnce() {
        static const bool registered = Register();
        return registered;
    }

protected:
    NGLShaderCreator() = default;
    ~NGLShaderCreator() override = default;
};

class NGLShaderRepo : public NObject {
    N_OBJECT(NGLShaderRepo)
public:
    NGLShaderRepo();
    static NRef<NGLShaderRepo> repository();
    void* cast(const char* token) override;

    // ---- virtual operation ----
    // Null for a null key; the effect kept under the key; else, for a key with options, the variant
    // of the registered effect of its type, made now and kept under the key; else null.
    virtual NRef<NGLEffect> effectForKey(NGLEffectKey* key);

    // Keeps the effect under its type, replacing an earlier effect of that type.
    void registerEffect(NGLEffect* effect);
    // The registered effect of the type (retained), or null.
    NRef<NGLEffect> effectForType(int32_t type);
    void removeAllEffects();
    // Every implementation of "NGLShaderCreator" in the registry (the shared one by default), in chain
    // order, whose back end is the given one registers its effects; answers how many did.
    int32_t registerEffectsOfCreators(int32_t backend);
    int32_t registerEffectsOfCreators(int32_t backend, NClassRegistry* registry);
    // Effects kept, registered and derived.
    uint64_t count();

protected:
    ~NGLShaderRepo() override;

private:
    NRef<NMutableDictionary> effects_;
};
