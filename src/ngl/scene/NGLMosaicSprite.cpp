#include "ngl/scene/NGLMosaicSprite.h"

#include <cmath>

#include "foundation/containers/NArray.h"
#include "foundation/containers/NNumber.h"
#include "media/imaging/NBitmap.h"
#include "ngl/NGLProgram.h"
#include "ngl/NGLRenderManager.h"
#include "ngl/NGLStateManager.h"
#include "ngl/NGLTexture.h"
#include "ngl/NGLVertexBuffer.h"
#include "ngl/scene/NGLEffect.h"
#include "ngl/scene/NGLModel.h"
#include "ngl/scene/NGLRenderInfo.h"

namespace {

constexpr int32_t kNGLMosaicSpriteStandardEffect = 3;

}  // namespace

// ---- mosaic ----

void* NGLMosaicSprite::cast(const char* token) {
    N_CAST_AS(NGLMosaicSprite)
    return NGLSprite::cast(token);
}

bool NGLMosaicSprite::setValueForKey(NObject* value, int32_t key) {
    if (key == kNGLPolyObjectModel) return true;  // the model is always the mosaic's own grid
    return NGLSprite::setValueForKey(value, key);
}

void NGLMosaicSprite::initWithRenderManager(NGLRenderManager* manager) {
    setRenderManager(manager);
    setStandardEffect(kNGLMosaicSpriteStandardEffect);
}

void NGLMosaicSprite::setBitmapImmediate(NBitmap* bitmap) {
    NGLSprite::setBitmapImmediate(bitmap);
    needsRebuild_ = true;
}

void NGLMosaicSprite::setFrameImmediate(NRect frame) {
    NGLSprite::setFrameImmediate(frame);
    needsRebuild_ = true;
}

NGLMatrix4 NGLMosaicSprite::updateWorldTransform(NGLPrepareInfo* info) {
    NGLMatrix4 world = computeWorldMatrix(info);
    NRect rect = currentFrame();
    if (rect.size.width > 0 && rect.size.height > 0 && appliedTexture() && appliedEffect() && needsRebuild_)
        buildGrid();
    publishWorldTransform(world);
    return world;
}

void NGLMosaicSprite::buildGrid() {
    NGLTexture* texture = appliedTexture();
    const double tw = double(texture->width()), th = double(texture->height());
    if (tw <= 0 || th <= 0) return;  // an empty texture tiles nothing
    NRect rect = currentFrame();
    const double W = rect.size.width, H = rect.size.height;
    const double columnCount = std::ceil(W / tw), rowCount = std::ceil(H / th);
    // A frame of millions of tiles would not fit the 32-bit counts of a model.
    if (!(columnCount >= 1 && rowCount >= 1 && columnCount * rowCount <= double(1 << 24))) return;
    const int64_t columns = static_cast<int64_t>(columnCount);
    const int64_t rows = static_cast<int64_t>(rowCount);
    const int64_t tiles = columns * rows;
    float* vertices = NGLModel::allocateFloats(uint64_t(tiles) * 20);
    uint32_t* indices = NGLModel::allocateIndices(uint64_t(tiles) * 6);
    const double lastWidth = std::trunc(W) - tw * double(columns - 1);
    const double bottomHeight = std::trunc(H) - th * double(rows - 1);
    float* v = vertices;
    uint32_t* idx = indices;
    uint32_t k = 0;
    double y0 = 0;
    for (int64_t i = 0; i < rows; ++i) {
        const double h = i == 0 ? bottomHeight : th;
        double x0 = 0;
        for (int64_t j = 0; j < columns; ++j) {
            const double w = j == columns - 1 ? lastWidth : tw;
            const float corners[20] = {float(x0),
                                       float(y0),
                                       0,
                                       0,
                                       float(h / th),
                                       float(x0 + w),
                                       float(y0),
                                       0,
                                       float(w / tw),
                                       float(h / th),
                                       float(x0 + w),
                                       float(y0 + h),
                                       0,
                                       float(w / tw),
                                       0,
                                       float(x0),
                                       float(y0 + h),
                                       0,
                                       0,
                                       0};
            for (float c : corners) *v++ = c;
            for (uint32_t index : {4 * k, 4 * k + 1, 4 * k + 2, 4 * k + 2, 4 * k + 3, 4 * k}) *idx++ = index;
            ++k;
            x0 += w;
        }
        y0 += h;
    }
    NGLVertexFormat format;
    format.stride = 5;
    format.position = 3;
    format.texCoord = 2;
    NRef<NGLModel> model = NGLModel::modelWithDataNoCopy(format, vertices, uint32_t(tiles * 20), indices,
                                                         uint32_t(tiles * 6), false);
    setModelImmediate(model.get());  // prepared with the state manager
    needsRebuild_ = false;
}

void NGLMosaicSprite::draw(NGLRenderInfo* info) {
    NRect rect = currentFrame();
    if (rect.size.width == 0 || rect.size.height == 0 || !appliedTexture() || !appliedEffect() ||
        !appliedModel())
        return;
    // The grid is in the mosaic's own coordinates: no placement, no frame or pass origins.
    NGLMatrix4 mvp = viewMatrix(info).multiply(worldMatrix());
    float scale = appliedScreenScale();
    drawModel(appliedModel(), appliedTexture(), mvp, 1.0f / static_cast<float>(rect.size.width * scale),
              1.0f / static_cast<float>(rect.size.height * scale), true);
}

// ---- nine-patch ----

NGLNinePatchSprite::~NGLNinePatchSprite() {
    dropResource(textures_);
    textures_ = nullptr;
    if (images_) images_->release();
}

void* NGLNinePatchSprite::cast(const char* token) {
    N_CAST_AS(NGLNinePatchSprite)
    return NGLSprite::cast(token);
}

bool NGLNinePatchSprite::setValueForKey(NObject* value, int32_t key) {
    if (key == kNGLTexturedObjectBitmap) return true;  // only the nine images are shown
    if (key == kNGLNinePatchSpriteImages) {
        applyImages(ncast<NArray>(value));
        return true;
    }
    return NGLSprite::setValueForKey(value, key);
}

NRef<NObject> NGLNinePatchSprite::valueForKey(int32_t key) {
    if (key == kNGLNinePatchSpriteImages) return NRef<NObject>(images_);
    return NGLSprite::valueForKey(key);
}

void NGLNinePatchSprite::applyImages(NArray* images) {
    if (images) images->retain();
    if (images_) images_->release();
    images_ = images;
    if (!images) {
        if (textures_) textures_->release();
        textures_ = nullptr;
        return;
    }
    if (!textures_) textures_ = NMutableArray::array().detach();
    textures_->removeAllObjects();
    NRef<NGLStateManager> stateManager = stateManagerOfManager();
    NRef<NNull> placeholder = NNull::null();
    for (uint64_t i = 0; i < uint64_t(kNGLNinePatchSpritePieces); ++i) {
        // A short array's missing entries are empty pieces, like entries that are not bitmaps.
        NBitmap* bitmap = i < images->count() ? ncast<NBitmap>(images->objectAtIndexNoRetain(i)) : nullptr;
        NRef<NGLTexture> texture =
            bitmap ? NGLTexture::textureWithBitmap(stateManager.get(), bitmap, appliedTextureOption())
                   : nullptr;
        if (texture)
            textures_->addObject(texture.get());
        else
            textures_->addObject(placeholder.get());
    }
}

void NGLNinePatchSprite::setTextureOptionImmediate(int32_t option) {
    NGLSprite::setTextureOptionImmediate(option);
    for (uint64_t i = 0; textures_ && i < textures_->count(); ++i)
        if (NGLTexture* texture = ncast<NGLTexture>(textures_->objectAtIndexNoRetain(i)))
            (void)texture->setFilterOption(option);
}

NGLMatrix4 NGLNinePatchSprite::updateWorldTransform(NGLPrepareInfo* info) {
    NGLMatrix4 world = computeWorldMatrix(info);
    publishWorldTransform(world);
    return world;
}

void NGLNinePatchSprite::draw(NGLRenderInfo* info) {
    NGLEffect* effect = appliedEffect();
    NGLProgram* program = effect ? effect->program() : nullptr;
    NGLVertexBuffer* buffer = appliedModel() ? appliedModel()->vertexBuffer() : nullptr;
    if (!textures_ || !program || !buffer) return;
    NGLTexture* pieces[kNGLNinePatchSpritePieces] = {};
    double w[kNGLNinePatchSpritePieces] = {}, h[kNGLNinePatchSpritePieces] = {};
    for (uint64_t i = 0; i < uint64_t(kNGLNinePatchSpritePieces) && i < textures_->count(); ++i)
        if (NGLTexture* texture = ncast<NGLTexture>(textures_->objectAtIndexNoRetain(i))) {
            pieces[i] = texture;
            w[i] = double(texture->width());
            h[i] = double(texture->height());
        }
    NRect f = currentFrame();
    const double X = f.origin.x, Y = f.origin.y, W = f.size.width, H = f.size.height;
    struct Piece {
        int index;
        double x, y, width, height;
    };
    const Piece order[kNGLNinePatchSpritePieces] = {
        {0, X, Y + H - h[0], w[0], h[0]},
        {2, X + W - w[2], Y + H - h[2], w[2], h[2]},
        {6, X, Y, w[6], h[6]},
        {8, X + W - w[8], Y, w[8], h[8]},
        {1, X + w[0], Y + H - h[1], W - w[0] - w[2], h[1]},
        {3, X, Y + h[6], w[3], H - h[0] - h[6]},
        {4, X + w[0], Y + h[6], W - w[0] - w[2], H - h[0] - h[6]},
        {5, X + W - w[5], Y + h[8], w[5], H - h[2] - h[8]},
        {7, X + w[6], Y, W - w[6] - w[8], h[7]},
    };
    if (NRef<NGLStateManager> stateManager = stateManagerOfManager())
        (void)stateManager->setBlendMode(kNGLBlendPremultiplied);
    if (program->begin() != NResultOK) return;
    (void)program->beginPass();
    (void)effect->setAlpha(appliedAlpha());
    if (buffer->bindBuffers() == NResultOK && buffer->setProgram(effect, 0) == NResultOK) {
        const NGLMatrix4 view = viewMatrix(info).multiply(worldMatrix());
        for (const Piece& piece : order) {
            NGLTexture* texture = pieces[piece.index];
            // Pieces of no area (a frame smaller than its corners) are left out.
            if (!texture || !texture->isInitialised() || piece.width <= 0 || piece.height <= 0) continue;
            NGLMatrix4 place;
            place.initScaleTranslation(float(piece.width), float(piece.height), 1, float(piece.x),
                                       float(piece.y), 0);
            (void)effect->setMVPMatrix(view.multiply(place));
            (void)effect->setTexture(texture, 0);
            (void)buffer->drawAll(kNGLSpriteTriangles);
        }
    }
    (void)program->endPass();
    (void)program->end();
}

NRef<NArray> NGLNinePatchSprite::images() {
    NGLRenderManager* manager = renderManager();
    return manager ? manager->valueForKey<NArray>(this, kNGLNinePatchSpriteImages) : NRef<NArray>(images_);
}

void NGLNinePatchSprite::setImages(NArray* images) {
    if (NGLRenderManager* manager = renderManager())
        manager->setValueForKey(this, images, kNGLNinePatchSpriteImages);
}
