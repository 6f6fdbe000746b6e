// The vertex repository: the render manager's cache of shared models. Built-in and registered models
// are kept under their model type (the type of their vertex format, an NNumber key); derived models
// under an NGLModelKey (a type and a parameter), made on first request from the model of the type
// (NGLModel::modelWithParameter) and kept, so each variant is built once.
//
// The repository starts with four built-in models:
//   2  the unit quad, 5 floats (x, y, z, u, v), v running downwards; indices 0 1 2 2 3 0
//   3  the same quad with v running upwards
//   4  the unit cube [0,1]³, 6 floats (position, normal), four vertices per face in the order +z, +x,
//      −z, −x, −y, +y, each face as two triangles (e, e+1, e+3, e+3, e+1, e+2), every face turning
//      the same way seen from outside (counter-clockwise), so back-face culling keeps the outside
//   5  the sphere of 32 segments and 32 rings (NGLSphereModel)
//
// Threading: no lock of its own; used by the threads that build scenes. Lifetime: owned by the render
// manager; keeps its models retained.
#pragma once

#include <cstdint>

#include "foundation/core/NObject.h"

class NGLEffectKey;
class NGLModel;
class NGLModelKey;
class NMutableDictionary;

// The built-in model types.
enum : int32_t {
    kNGLModelQuad = 2,
    kNGLModelQuadFlipped = 3,
    kNGLModelCube = 4,
    kNGLModelSphere = 5,
};

class NGLVertexRepo : public NObject {
    N_OBJECT(NGLVertexRepo)
public:
    // With the four built-in models.
    NGLVertexRepo();
    static NRef<NGLVertexRepo> repository();
    void* cast(const char* token) override;

    // Keeps the model under its vertex format's type, replacing an earlier one.
    void registerModel(NGLModel* model);
    // The model of the type (retained), or null.
    NRef<NGLModel> modelForType(int32_t type);
    // The model kept under the key; when there is none and the key has a parameter, the variant of the
    // model of the key's type, made now and kept under the key; else null.
    NRef<NGLModel> createStandardModel(NGLModelKey* key);
    // The same (what polygon objects ask for by key).
    NRef<NGLModel> modelForKey(NGLModelKey* key) { return createStandardModel(key); }
    // An effect key names a model by its type and its options as the parameter.
    NRef<NGLModel> createStandardModel(NGLEffectKey* key);
    void removeAllModels();
    uint64_t count();

protected:
    ~NGLVertexRepo() override;

private:
    NRef<NMutableDictionary> models_;
};
