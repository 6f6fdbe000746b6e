#include "ngl/NGLVertexRepo.h"

#include "foundation/containers/NDictionary.h"
#include "foundation/containers/NNumber.h"
#include "ngl/NGLEffectKey.h"
#include "ngl/scene/NGLModel.h"

namespace {

const float kQuadDown[] = {0, 0, 0, 0, 1, 1, 0, 0, 1, 1, 1, 1, 0, 1, 0, 0, 1, 0, 0, 0};
const float kQuadUp[] = {0, 0, 0, 0, 0, 1, 0, 0, 1, 0, 1, 1, 0, 1, 1, 0, 1, 0, 0, 1};
const uint32_t kQuadIndices[] = {0, 1, 2, 2, 3, 0};

// The four corners of each face of the unit cube, and its normal.
struct CubeFace {
    float normal[3];
    float corners[4][3];
};
const CubeFace kCubeFaces[6] = {
    {{0, 0, 1}, {{0, 0, 1}, {1, 0, 1}, {1, 1, 1}, {0, 1, 1}}},   // +z
    {{1, 0, 0}, {{1, 0, 1}, {1, 0, 0}, {1, 1, 0}, {1, 1, 1}}},   // +x
    {{0, 0, -1}, {{1, 0, 0}, {0, 0, 0}, {0, 1, 0}, {1, 1, 0}}},  // −z
    {{-1, 0, 0}, {{0, 0, 1}, {0, 1, 1}, {0, 1, 0}, {0, 0, 0}}},  // −x
    {{0, -1, 0}, {{0, 0, 0}, {1, 0, 0}, {1, 0, 1}, {0, 0, 1}}},  // −y, wound outwards like the others
    {{0, 1, 0}, {{0, 1, 1}, {1, 1, 1}, {1, 1, 0}, {0, 1, 0}}},   // +y
};

NGLVertexFormat quadFormat(int32_t type) {
    NGLVertexFormat format(type);
    format.stride = 5;
    format.position = 3;
    format.texCoord = 2;
    return format;
}

NRef<NGLModel> cubeModel() {
    NGLVertexFormat format(kNGLModelCube);
    format.stride = 6;
    format.position = 3;
    format.normal = 3;
    float vertices[24 * 6];
    uint32_t indices[36];
    for (uint32_t f = 0; f < 6; ++f) {
        for (uint32_t c = 0; c < 4; ++c) {
            float* out = vertices + (4 * f + c) * 6;
            for (int i = 0; i < 3; ++i) {
                out[i] = kCubeFaces[f].corners[c][i];
                out[3 + i] = kCubeFaces[f].normal[i];
            }
        }
        uint32_t e = 4 * f;
        const uint32_t face[6] = {e, e + 1, e + 3, e + 3, e + 1, e + 2};
        for (int i = 0; i < 6; ++i) indices[6 * f + i] = face[i];
    }
    return NGLModel::modelWithData(format, vertices, 24 * 6, indices, 36, false);
}

}  // namespace

NGLVertexRepo::NGLVertexRepo() : models_(NMutableDictionary::dictionary()) {
    registerModel(
        NGLModel::modelWithData(quadFormat(kNGLModelQuad), kQuadDown, 20, kQuadIndices, 6, false).get());
    registerModel(
        NGLModel::modelWithData(quadFormat(kNGLModelQuadFlipped), kQuadUp, 20, kQuadIndices, 6, false).get());
    registerModel(cubeModel().get());
    registerModel(NGLSphereModel::sphereWithSegmentsAndRings(32, 32).get());
}

NGLVertexRepo::~NGLVertexRepo() = default;

NRef<NGLVertexRepo> NGLVertexRepo::repository() {
    return nnew<NGLVertexRepo>();
}

void* NGLVertexRepo::cast(const char* token) {
    N_CAST_AS(NGLVertexRepo)
    return NObject::cast(token);
}

void NGLVertexRepo::registerModel(NGLModel* model) {
    if (!model) return;
    NRef<NNumber> key = NNumber::numberWithInt(model->vertexFormat().type);
    models_->setObjectForKey(model, key.get());
}

NRef<NGLModel> NGLVertexRepo::modelForType(int32_t type) {
    NRef<NNumber> key = NNumber::numberWithInt(type);
    return models_->objectOfClassForKey<NGLModel>(key.get());
}

NRef<NGLModel> NGLVertexRepo::createStandardModel(NGLModelKey* key) {
    if (!key) return nullptr;
    if (NRef<NGLModel> kept = models_->objectOfClassForKey<NGLModel>(key)) return kept;
    if (!key->parameter()) return nullptr;
    NRef<NGLModel> base = modelForType(key->type());
    if (!base) return nullptr;
    NRef<NGLModel> variant = base->modelWithParameter(key->parameter());
    if (variant) models_->setObjectForKey(variant.get(), key);
    return variant;
}

NRef<NGLModel> NGLVertexRepo::createStandardModel(NGLEffectKey* key) {
    if (!key) return nullptr;
    NRef<NGLModelKey> modelKey = NGLModelKey::keyWithType(key->type(), key->options());
    return createStandardModel(modelKey.get());
}

void NGLVertexRepo::removeAllModels() {
    models_->removeAllObjects();
}

uint64_t NGLVertexRepo::count() {
    return models_->count();
}
