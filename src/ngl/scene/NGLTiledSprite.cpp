#include "ngl/scene/NGLTiledSprite.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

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
#include "ngl/scene/NGLValues.h"

namespace {

constexpr int32_t kNGLTiledSpriteStandardEffect = 3;
constexpr int32_t kNGLTiledSpriteVertexFloats = 6;

// a + b, held at the int64 limits instead of overflowing.
int64_t tiledSaturatingAdd(int64_t a, int64_t b) {
    int64_t sum = 0;
    if (__builtin_add_overflow(a, b, &sum))
        return b > 0 ? std::numeric_limits<int64_t>::max() : std::numeric_limits<int64_t>::min();
    return sum;
}

bool tiledSameRect(NIntRect a, NIntRect b) {
    return a.origin.x == b.origin.x && a.origin.y == b.origin.y && a.size.width == b.size.width &&
           a.size.height == b.size.height;
}

// The quotient rounded up, for a positive divisor and a non-negative dividend.
int64_t tiledCeilDiv(int64_t a, int64_t b) {
    return a / b + (a % b != 0 ? 1 : 0);
}

NGLVertexFormat tiledVertexFormat() {
    NGLVertexFormat format;
    format.stride = kNGLTiledSpriteVertexFloats;
    format.position = 2;
    format.texCoord = 2;
    format.texCoord2 = 2;
    return format;
}

}  // namespace

// ---- tiled sprite ----

NGLTiledSprite2::~NGLTiledSprite2() {
    dropResource(textures_);
    textures_ = nullptr;
    dropResource(models_);
    models_ = nullptr;
}

void* NGLTiledSprite2::cast(const char* token) {
    N_CAST_AS(NGLTiledSprite2)
    return NGLSprite::cast(token);
}

bool NGLTiledSprite2::setValueForKey(NObject* value, int32_t key) {
    switch (key) {
        case kNGLPolyObjectModel:
            return true;  // one model per tile, never a single model
        case kNGLTiledSpriteTileSize: {
            NGLNIntSizeValue* size = ncast<NGLNIntSizeValue>(value);
            // A missing or non-positive size would divide by zero in the rebuild: the old size stays.
            if (!size || size->size().width <= 0 || size->size().height <= 0) return true;
            tileSize_ = size->size();
            needsRebuild_ = true;
            return true;
        }
        case kNGLTiledSpriteSubdivisions: {
            NNumber* number = ncast<NNumber>(value);
            if (!number || number->intValue() < 1) return true;  // the old mesh stays
            int32_t subdivisions = std::min(number->intValue(), kNGLTiledSpriteMaxSubdivisions);
            if (subdivisions != subdivisions_) {
                subdivisions_ = subdivisions;
                needsRebuild_ = true;
            }
            return true;
        }
        case kNGLTiledSpriteContentRect: {
            NGLNIntRectValue* rect = ncast<NGLNIntRectValue>(value);
            (void)setContentSize(rect ? rect->rect() : NIntRect{{0, 0}, {0, 0}});
            return true;
        }
        default:
            return NGLSprite::setValueForKey(value, key);
    }
}

NRef<NObject> NGLTiledSprite2::valueForKey(int32_t key) {
    if (key == kNGLTiledSpriteTileSize) return NGLNIntSizeValue::valueWithSize(tileSize_);
    if (key == kNGLTiledSpriteContentRect) return NGLNIntRectValue::valueWithRect(content_);
    if (key == kNGLTiledSpriteSubdivisions) return NNumber::numberWithInt(subdivisions_);
    return NGLSprite::valueForKey(key);
}

void NGLTiledSprite2::initWithRenderManager(NGLRenderManager* manager) {
    setRenderManager(manager);
    setStandardEffect(kNGLTiledSpriteStandardEffect);
}

bool NGLTiledSprite2::setContentSize(NIntRect rect) {
    if (rect.origin.x != content_.origin.x || rect.origin.y != content_.origin.y ||
        rect.size.width != content_.size.width || rect.size.height != content_.size.height) {
        content_ = rect;
        needsRebuild_ = true;
    }
    return needsRebuild_;
}

NIntSize NGLTiledSprite2::tileSize() {
    NGLRenderManager* manager = renderManager();
    NRef<NGLNIntSizeValue> value =
        manager ? manager->valueForKey<NGLNIntSizeValue>(this, kNGLTiledSpriteTileSize) : nullptr;
    return value ? value->size() : tileSize_;
}

void NGLTiledSprite2::setTileSize(NIntSize size) {
    if (NGLRenderManager* manager = renderManager())
        manager->setValueForKey(this, NGLNIntSizeValue::valueWithSize(size).get(), kNGLTiledSpriteTileSize);
}

NIntRect NGLTiledSprite2::contentRect() {
    NGLRenderManager* manager = renderManager();
    NRef<NGLNIntRectValue> value =
        manager ? manager->valueForKey<NGLNIntRectValue>(this, kNGLTiledSpriteContentRect) : nullptr;
    return value ? value->rect() : content_;
}

void NGLTiledSprite2::setContentRect(NIntRect rect) {
    if (NGLRenderManager* manager = renderManager())
        manager->setValueForKey(this, NGLNIntRectValue::valueWithRect(rect).get(),
                                kNGLTiledSpriteContentRect);
}

int32_t NGLTiledSprite2::subdivisions() {
    NGLRenderManager* manager = renderManager();
    NRef<NNumber> value =
        manager ? manager->valueForKey<NNumber>(this, kNGLTiledSpriteSubdivisions) : nullptr;
    return value ? value->intValue() : subdivisions_;
}

void NGLTiledSprite2::setSubdivisions(int32_t subdivisions) {
    if (NGLRenderManager* manager = renderManager())
        manager->setValueForKey(this, NNumber::numberWithInt(subdivisions).get(),
                                kNGLTiledSpriteSubdivisions);
}

void NGLTiledSprite2::setBitmapImmediate(NBitmap* bitmap) {
    keepBitmap(bitmap);
    invalidateLayoutCache();
    needsRebuild_ = true;
    NIntSize size = bitmap ? bitmap->size() : NIntSize{0, 0};
    content_ = NIntRect{{0, 0}, size};
}

void NGLTiledSprite2::setTextureOptionImmediate(int32_t option) {
    storeTextureOption(option);
    for (uint64_t i = 0; textures_ && i < textures_->count(); ++i)
        if (NGLTexture* texture = ncast<NGLTexture>(textures_->objectAtIndexNoRetain(i)))
            (void)texture->setFilterOption(option);
}

NIntRect NGLTiledSprite2::tileSourceRect(int64_t x, int64_t y) {
    NBitmap* bitmap = appliedBitmap();
    NIntSize bitmapSize = bitmap ? bitmap->size() : NIntSize{0, 0};
    int64_t X = tiledSaturatingAdd(gridOrigin_.x, x);
    int64_t Y = tiledSaturatingAdd(gridOrigin_.y, y);
    int64_t W = tileSize_.width;
    int64_t H = tileSize_.height;
    // Within the content of the last rebuild…
    int64_t right = tiledSaturatingAdd(gridOrigin_.x, contentSize_.width);
    int64_t bottom = tiledSaturatingAdd(gridOrigin_.y, contentSize_.height);
    if (tiledSaturatingAdd(X, W) > right) W = right - X;
    if (tiledSaturatingAdd(Y, H) > bottom) H = bottom - Y;
    // …and within the bitmap as it is now (it may have been swapped since).
    if (X < 0 || Y < 0 || X >= bitmapSize.width || Y >= bitmapSize.height) return NIntRect{{0, 0}, {0, 0}};
    W = std::max<int64_t>(std::min(W, bitmapSize.width - X), 0);
    H = std::max<int64_t>(std::min(H, bitmapSize.height - Y), 0);
    return NIntRect{{X, Y}, {W, H}};
}

void NGLTiledSprite2::uploadTile(int32_t index, int64_t column, int64_t row, bool replace) {
    NBitmap* bitmap = appliedBitmap();
    NGLTexture* texture =
        textures_ ? ncast<NGLTexture>(textures_->objectAtIndexNoRetain(uint64_t(index))) : nullptr;
    uint8_t* pixels = bitmap ? bitmap->pixelData() : nullptr;
    if (!texture || !pixels) return;
    NIntRect source = tileSourceRect(column * tileSize_.width, (rows_ - row - 1) * tileSize_.height);
    if (source.size.width <= 0 || source.size.height <= 0) return;  // nothing of the bitmap to show
    int64_t bytesPerRow = bitmap->bytesPerRow();
    int64_t bytesPerPixel = bitmap->bytesPerPixel();
    // A bottom-up bitmap keeps image row y in storage row (height − 1 − y): the rectangle's rows start
    // at its last image row, and the upload takes them last row first.
    int64_t storageRow =
        bitmap->flipped() ? bitmap->size().height - source.origin.y - source.size.height : source.origin.y;
    const uint8_t* start = pixels + bytesPerRow * storageRow + bytesPerPixel * source.origin.x;
    if (size_t(index) >= inPlace_.size()) inPlace_.resize(size_t(index) + 1);
    InPlaceTile& inPlace = inPlace_[size_t(index)];
    if (inPlaceAllowed_ && texture
                               ->showBytesInPlace(bitmap, start, source.size, bitmap->pixelFormat(),
                                                  bytesPerRow, bitmap->flipped())
                               .isOK()) {
        inPlace = InPlaceTile{NRef<NBitmap>(bitmap), pixels, bytesPerRow, bitmap->size()};
        uploaded_.push_back(index);
        return;
    }
    inPlace = InPlaceTile();
    if (replace)
        (void)texture->setBytes(start, source.size, bitmap->pixelFormat(), bytesPerRow, bitmap->flipped());
    else
        (void)texture->updateBytes(start, source.size, bitmap->pixelFormat(), bytesPerRow, bitmap->flipped());
    uploaded_.push_back(index);
}

NIntRect NGLTiledSprite2::gridContent(NIntSize bitmapSize) {
    // The content, clamped to the bitmap.
    int64_t x = std::clamp<int64_t>(content_.origin.x, 0, std::max<int64_t>(bitmapSize.width, 0));
    int64_t y = std::clamp<int64_t>(content_.origin.y, 0, std::max<int64_t>(bitmapSize.height, 0));
    int64_t right =
        std::clamp<int64_t>(tiledSaturatingAdd(content_.origin.x, std::max<int64_t>(content_.size.width, 0)),
                            x, std::max<int64_t>(bitmapSize.width, 0));
    int64_t bottom =
        std::clamp<int64_t>(tiledSaturatingAdd(content_.origin.y, std::max<int64_t>(content_.size.height, 0)),
                            y, std::max<int64_t>(bitmapSize.height, 0));
    return NIntRect{{x, y}, {right - x, bottom - y}};
}

void NGLTiledSprite2::rebuildTiles() {
    NBitmap* bitmap = appliedBitmap();
    if (!bitmap) return;
    uploaded_.clear();
    const NIntRect grid = gridContent(bitmap->size());
    gridOrigin_ = grid.origin;
    contentSize_ = grid.size;
    const int64_t tw = tileSize_.width, th = tileSize_.height;
    columns_ = static_cast<int32_t>(tiledCeilDiv(contentSize_.width, tw));
    rows_ = static_cast<int32_t>(tiledCeilDiv(contentSize_.height, th));
    if (columns_ == 0 || rows_ == 0) columns_ = rows_ = 0;  // no area, no tiles
    const int64_t count = int64_t(columns_) * rows_;

    if (!textures_) textures_ = NMutableArray::array().detach();
    if (!models_) models_ = NMutableArray::array().detach();
    NRef<NGLStateManager> stateManager = stateManagerOfManager();
    while (int64_t(textures_->count()) < count) {
        NRef<NGLTexture> texture =
            NGLTexture::textureWithStateManager(stateManager.get(), appliedTextureOption());
        if (!texture) break;
        textures_->addObject(texture.get());
    }
    while (int64_t(textures_->count()) > count) textures_->removeLastObject();
    // Every tile is uploaded below: none keeps showing the rows of an earlier bitmap in place.
    for (uint64_t i = 0; i < textures_->count(); ++i)
        if (NGLTexture* texture = ncast<NGLTexture>(textures_->objectAtIndexNoRetain(i)))
            texture->stopShowingBytesInPlace();
    inPlace_.assign(size_t(textures_->count()), InPlaceTile());
    models_->removeAllObjects();
    tileRects_.clear();
    if (int64_t(textures_->count()) < count) {  // no state manager: no grid
        columns_ = rows_ = 0;
        needsRebuild_ = false;
        return;
    }

    const int32_t n = subdivisions_;
    std::vector<float> vertices(size_t(n + 1) * (n + 1) * kNGLTiledSpriteVertexFloats);
    std::vector<uint32_t> indices;
    indices.reserve(size_t(6) * n * n);
    auto v = [n](int32_t r, int32_t c) { return uint32_t(r * (n + 1) + c); };
    for (int32_t j = 0; j < n; ++j)
        for (int32_t k = 0; k < n; ++k)
            for (uint32_t index :
                 {v(j, k), v(j, k + 1), v(j + 1, k + 1), v(j + 1, k + 1), v(j + 1, k), v(j, k)})
                indices.push_back(index);
    const NGLVertexFormat format = tiledVertexFormat();
    const double W = double(contentSize_.width), H = double(contentSize_.height);
    const int64_t lastWidth = contentSize_.width - (columns_ - 1) * tw;
    const int64_t bottomHeight = contentSize_.height - (rows_ - 1) * th;

    bitmap->lockPixels();
    int64_t y0 = 0;
    for (int32_t row = 0; row < rows_; ++row) {
        const int64_t h = row == 0 ? bottomHeight : th;
        int64_t x0 = 0;
        for (int32_t column = 0; column < columns_; ++column) {
            const int64_t w = column == columns_ - 1 ? lastWidth : tw;
            const double ua = x0 / W, ub = (x0 + w) / W, va = y0 / H, vb = (y0 + h) / H;
            float* out = vertices.data();
            for (int32_t i = 0; i <= n; ++i)
                for (int32_t j = 0; j <= n; ++j) {
                    *out++ = static_cast<float>(x0 + double(j) * w / n);
                    *out++ = static_cast<float>(y0 + double(i) * h / n);
                    *out++ = static_cast<float>(double(j) / n);
                    *out++ = static_cast<float>(double(n - i) / n);
                    *out++ = static_cast<float>(ua + j * (ub - ua) / n);
                    *out++ = static_cast<float>(va + i * (vb - va) / n);
                }
            NRef<NGLModel> model = NGLModel::modelWithData(format, vertices.data(), uint32_t(vertices.size()),
                                                           indices.data(), uint32_t(indices.size()), false);
            (void)model->prepareWithStateManager(stateManager.get());
            models_->addObject(model.get());
            tileRects_.push_back(NRect{{double(x0), double(y0)}, {double(w), double(h)}});
            uploadTile(row * columns_ + column, column, row, true);
            x0 += w;
        }
        y0 += h;
    }
    needsRebuild_ = false;
    bitmap->unlockPixels();
}

NGLMatrix4 NGLTiledSprite2::updateWorldTransform(NGLPrepareInfo* info) {
    if (appliedBitmap() && needsRebuild_) rebuildTiles();
    return publishGridWorld(info);
}

NGLMatrix4 NGLTiledSprite2::publishGridWorld(NGLPrepareInfo* info) {
    NGLMatrix4 world = computeWorldMatrix(info);
    if (info) setPassOrigin(info->offset);
    publishWorldTransform(world);
    publishRenderOrigin();
    return world;
}

bool NGLTiledSprite2::tilePlacement(NGLMatrix4* place) {
    if (contentSize_.width <= 0 || contentSize_.height <= 0) return false;
    NRect rect = currentFrame();
    place->initScaleTranslation(static_cast<float>(rect.size.width / double(contentSize_.width)),
                                static_cast<float>(rect.size.height / double(contentSize_.height)), 1,
                                static_cast<float>(passOrigin().x + rect.origin.x),
                                static_cast<float>(passOrigin().y + rect.origin.y), 0);
    return true;
}

void NGLTiledSprite2::setShowsBitmapInPlace(bool shows) {
    if (shows == inPlaceAllowed_) return;
    inPlaceAllowed_ = shows;
    if (!shows && drawsBitmapInPlace()) markNeedsRebuild();  // copies from the next update on
}

bool NGLTiledSprite2::drawsBitmapInPlace() const {
    for (const InPlaceTile& tile : inPlace_)
        if (tile.bitmap) return true;
    return false;
}

bool NGLTiledSprite2::inPlaceStillValid(const InPlaceTile& tile) const {
    const NIntSize size = tile.bitmap->size();
    return tile.bitmap->pixelData() == tile.pixels && tile.bitmap->bytesPerRow() == tile.bytesPerRow &&
           size.width == tile.size.width && size.height == tile.size.height;
}

void NGLTiledSprite2::draw(NGLRenderInfo* info) {
    NGLEffect* effect = appliedEffect();
    NGLProgram* program = effect ? effect->program() : nullptr;
    NGLMatrix4 place;
    if (!models_ || !program || !tilePlacement(&place)) return;
    NGLMatrix4 mvp = viewMatrix(info).multiply(worldMatrix()).multiply(place);
    NRef<NGLStateManager> stateManager = stateManagerOfManager();
    uint64_t count = std::min(models_->count(), textures_ ? textures_->count() : 0);
    // Tiles wholly outside the frame's clip are left out (they would change no pixel); a sprite with
    // none inside draws nothing at all.
    shownTiles_.assign(size_t(count), 1);
    bool anyShown = false;
    for (uint64_t i = 0; i < count; ++i) {
        if (stateManager && i < tileRects_.size() && stateManager->isOutsideFrameClip(mvp, tileRects_[i]))
            shownTiles_[i] = 0;
        anyShown = anyShown || shownTiles_[i];
    }
    if (!anyShown) return;
    if (stateManager) (void)stateManager->setBlendMode(kNGLBlendPremultiplied);
    if (program->begin() != NResultOK) return;
    (void)program->beginPass();
    (void)effect->setMVPMatrix(mvp);
    (void)effect->setAlpha(appliedAlpha());
    for (uint64_t i = 0; i < count; ++i) {
        if (!shownTiles_[i]) continue;
        NGLModel* model = ncast<NGLModel>(models_->objectAtIndexNoRetain(i));
        NGLTexture* texture = ncast<NGLTexture>(textures_->objectAtIndexNoRetain(i));
        NGLVertexBuffer* buffer = model ? model->vertexBuffer() : nullptr;
        if (!buffer || !texture || !texture->isInitialised()) continue;
        if (i < inPlace_.size() && inPlace_[i].bitmap) {
            if (!texture->showsBytesInPlace()) {
                inPlace_[i] = InPlaceTile();  // the texture was made anew (a device reset): its own now
            } else if (!inPlaceStillValid(inPlace_[i])) {
                // The rows the texture reads are gone: nothing of this tile until its next upload.
                markNeedsRebuild();
                continue;
            }
        }
        (void)effect->setTexture(texture, 0);
        if (buffer->bindBuffers() == NResultOK && buffer->setProgram(effect, 0) == NResultOK)
            (void)buffer->drawAll(kNGLSpriteTriangles);
    }
    (void)program->endPass();
    (void)program->end();
}

void NGLTiledSprite2::uploadDirtyTiles(NIntRect pending) {
    NBitmap* bitmap = appliedBitmap();
    uploaded_.clear();
    if (!bitmap) return;
    const int64_t W = contentSize_.width, H = contentSize_.height;
    const NIntSize tile = tileSize_;
    // The rectangle intersected with the content (it comes from a remote server: any values).
    int64_t x0 = std::max<int64_t>(pending.origin.x, 0);
    int64_t y0 = std::max<int64_t>(pending.origin.y, 0);
    int64_t x1 = std::min<int64_t>(tiledSaturatingAdd(pending.origin.x, pending.size.width), W);
    int64_t y1 = std::min<int64_t>(tiledSaturatingAdd(pending.origin.y, pending.size.height), H);
    if (x1 <= x0 || y1 <= y0 || columns_ <= 0 || rows_ <= 0) return;
    const int64_t firstColumn = x0 / tile.width;
    const int64_t lastColumn = std::min<int64_t>((x1 - 1) / tile.width, columns_ - 1);
    const int64_t firstBand = y0 / tile.height;
    const int64_t lastBand = (y1 - 1) / tile.height;
    const int64_t lowestRow = std::max<int64_t>(rows_ - 1 - lastBand, 0);
    const int64_t highestRow = std::min<int64_t>(rows_ - 1 - firstBand, rows_ - 1);
    bitmap->lockPixels();
    for (int64_t row = lowestRow; row <= highestRow; ++row)
        for (int64_t column = firstColumn; column <= lastColumn; ++column)
            uploadTile(static_cast<int32_t>(row * columns_ + column), column, row, false);
    bitmap->unlockPixels();
}

void NGLTiledSprite2::uploadDirtyTiles(const std::vector<NIntRect>& dirty) {
    NBitmap* bitmap = appliedBitmap();
    uploaded_.clear();
    if (!bitmap || columns_ <= 0 || rows_ <= 0) return;
    const int64_t W = contentSize_.width, H = contentSize_.height;
    const NIntSize tile = tileSize_;
    touched_.assign(size_t(columns_) * size_t(rows_), 0);
    int64_t lowest = rows_, highest = -1;
    for (const NIntRect& pending : dirty) {
        // Each rectangle intersected with the content, as the single rectangle is.
        int64_t x0 = std::max<int64_t>(pending.origin.x, 0);
        int64_t y0 = std::max<int64_t>(pending.origin.y, 0);
        int64_t x1 = std::min<int64_t>(tiledSaturatingAdd(pending.origin.x, pending.size.width), W);
        int64_t y1 = std::min<int64_t>(tiledSaturatingAdd(pending.origin.y, pending.size.height), H);
        if (x1 <= x0 || y1 <= y0) continue;
        const int64_t firstColumn = x0 / tile.width;
        const int64_t lastColumn = std::min<int64_t>((x1 - 1) / tile.width, columns_ - 1);
        const int64_t lowestRow = std::max<int64_t>(rows_ - 1 - (y1 - 1) / tile.height, 0);
        const int64_t highestRow = std::min<int64_t>(rows_ - 1 - y0 / tile.height, rows_ - 1);
        for (int64_t row = lowestRow; row <= highestRow; ++row)
            for (int64_t column = firstColumn; column <= lastColumn; ++column)
                touched_[size_t(row * columns_ + column)] = 1;
        lowest = std::min(lowest, lowestRow);
        highest = std::max(highest, highestRow);
    }
    if (highest < lowest) return;
    bitmap->lockPixels();
    for (int64_t row = lowest; row <= highest; ++row)
        for (int64_t column = 0; column < columns_; ++column)
            if (touched_[size_t(row * columns_ + column)])
                uploadTile(static_cast<int32_t>(row * columns_ + column), column, row, false);
    bitmap->unlockPixels();
}

NIntRect NGLTiledSprite2::unitedDirtyRect(NIntRect dirty, NIntRect rect) {
    if (dirty.size.width == 0 || dirty.size.height == 0) {
        return rect;
    }
    int64_t x = std::min(dirty.origin.x, rect.origin.x);
    int64_t y = std::min(dirty.origin.y, rect.origin.y);
    int64_t right = std::max(tiledSaturatingAdd(dirty.origin.x, dirty.size.width),
                             tiledSaturatingAdd(rect.origin.x, rect.size.width));
    int64_t bottom = std::max(tiledSaturatingAdd(dirty.origin.y, dirty.size.height),
                              tiledSaturatingAdd(rect.origin.y, rect.size.height));
    return NIntRect{{x, y},
                    {tiledSaturatingAdd(right, x == std::numeric_limits<int64_t>::min() ? 0 : -x),
                     tiledSaturatingAdd(bottom, y == std::numeric_limits<int64_t>::min() ? 0 : -y)}};
}

// ---- what the updatable sprites share ----

bool NGLTiledSprite2::TilesUpdate::apply(NGLTiledSprite2* owner, NObject* value, int32_t key) {
    if (key == keys_.update) {
        update(owner);
    } else if (key == keys_.storedFlag) {
        NNumber* number = ncast<NNumber>(value);
        storedFlag_ = number && number->boolValue();
    } else if (key == keys_.dirtyRect) {
        if (NGLNIntRectValue* rect = ncast<NGLNIntRectValue>(value)) addDirtyRect(rect->rect());
    } else {
        return false;
    }
    return true;
}

NRef<NObject> NGLTiledSprite2::TilesUpdate::value(int32_t key) const {
    if (key == keys_.storedFlag) return NNumber::numberWithBool(storedFlag_);
    return nullptr;
}

void NGLTiledSprite2::TilesUpdate::addDirtyRect(NIntRect rect) {
    // The list describes the pending rectangle only while that is the box the list made.
    const bool listHolds = !rectsOverflow_ && tiledSameRect(dirty_, rectsBox_);
    dirty_ = unitedDirtyRect(dirty_, rect);
    if (!listHolds || (rects_.size() >= kMaxDirtyRects && rect.size.width > 0 && rect.size.height > 0)) {
        rects_.clear();
        rectsOverflow_ = true;
        return;
    }
    if (rect.size.width > 0 && rect.size.height > 0) rects_.push_back(rect);  // else no pixel changed
    rectsBox_ = dirty_;
}

void NGLTiledSprite2::TilesUpdate::clearDirtyRect() {
    dirty_ = NIntRect{{0, 0}, {0, 0}};
    rects_.clear();
    rectsBox_ = dirty_;
    rectsOverflow_ = false;
}

void NGLTiledSprite2::TilesUpdate::update(NGLTiledSprite2* owner) {
    if (!owner->appliedBitmap()) return;
    if (owner->needsRebuild()) {
        owner->rebuildTiles();
        return;
    }
    const NIntRect pending = dirty_;
    const bool byRect = !rectsOverflow_ && !rects_.empty() && tiledSameRect(pending, rectsBox_);
    std::vector<NIntRect> rects;
    if (byRect) rects.swap(rects_);
    clearDirtyRect();
    if (byRect)
        owner->uploadDirtyTiles(rects);
    else
        owner->uploadDirtyTiles(pending);
}

void NGLTiledSprite2::TilesUpdate::requestUpdate(NGLTiledSprite2* owner) const {
    if (NGLRenderManager* manager = owner->renderManager())
        manager->setValueForKey(owner, nullptr, keys_.update);
}

void NGLTiledSprite2::TilesUpdate::recordDirtyRect(NGLTiledSprite2* owner, NIntRect rect) const {
    if (NGLRenderManager* manager = owner->renderManager())
        manager->setValueForKey(owner, NGLNIntRectValue::valueWithRect(rect).get(), keys_.dirtyRect);
}

void NGLTiledSprite2::TilesUpdate::recordStoredFlag(NGLTiledSprite2* owner, bool flag) const {
    if (NGLRenderManager* manager = owner->renderManager())
        manager->setValueForKey(owner, NNumber::numberWithBool(flag).get(), keys_.storedFlag);
}

bool NGLTiledSprite2::TilesUpdate::pendingStoredFlag(NGLTiledSprite2* owner) const {
    NGLRenderManager* manager = owner->renderManager();
    NRef<NNumber> value = manager ? manager->valueForKey<NNumber>(owner, keys_.storedFlag) : nullptr;
    return value ? value->boolValue() : storedFlag_;
}

// ---- updatable tiled sprite ----

void* NGLUpdatableTiledSprite2::cast(const char* token) {
    N_CAST_AS(NGLUpdatableTiledSprite2)
    return NGLTiledSprite2::cast(token);
}

bool NGLUpdatableTiledSprite2::setValueForKey(NObject* value, int32_t key) {
    return tiles_.apply(this, value, key) || NGLTiledSprite2::setValueForKey(value, key);
}

NRef<NObject> NGLUpdatableTiledSprite2::valueForKey(int32_t key) {
    if (NRef<NObject> value = tiles_.value(key)) return value;
    return NGLTiledSprite2::valueForKey(key);
}

NGLMatrix4 NGLUpdatableTiledSprite2::updateWorldTransform(NGLPrepareInfo* info) {
    return NGLSprite::updateWorldTransform(info);
}

void NGLUpdatableTiledSprite2::setBitmapImmediate(NBitmap* bitmap) {
    keepBitmap(bitmap);
}

void NGLUpdatableTiledSprite2::rebuildTiles() {
    NGLTiledSprite2::rebuildTiles();
    tiles_.clearDirtyRect();
}

void NGLUpdatableTiledSprite2::addDirtyRect(NIntRect rect) {
    tiles_.addDirtyRect(rect);
}

void NGLUpdatableTiledSprite2::requestTilesUpdate() {
    tiles_.requestUpdate(this);
}

void NGLUpdatableTiledSprite2::setDirtyRect(NIntRect rect) {
    tiles_.recordDirtyRect(this, rect);
}

void NGLUpdatableTiledSprite2::updateTiles() {
    tiles_.update(this);
}

// ---- the older tiled sprite ----

namespace {

// A source coordinate times the tile scale, truncated; false when that is no number or no int64.
bool olderTiledScaled(int64_t value, double scale, int64_t* out) {
    const double product = std::trunc(double(value) * scale);
    constexpr double kLimit = 4.0e18;  // inside the int64 range
    if (!(product >= -kLimit && product <= kLimit)) return false;
    *out = static_cast<int64_t>(product);
    return true;
}

}  // namespace

void* NGLTiledSprite::cast(const char* token) {
    N_CAST_AS(NGLTiledSprite)
    return NGLSprite::cast(token);
}

bool NGLTiledSprite::setValueForKey(NObject* value, int32_t key) {
    switch (key) {
        case kNGLOlderTiledSpriteTileScale: {
            NNumber* number = ncast<NNumber>(value);
            tileScale_ = number ? number->doubleValue() : 0.0;
            return true;
        }
        case kNGLOlderTiledSpriteSubdivisions:
            return NGLTiledSprite2::setValueForKey(value, kNGLTiledSpriteSubdivisions);
        case kNGLOlderTiledSpriteContentSize: {
            NGLNIntSizeValue* size = ncast<NGLNIntSizeValue>(value);
            olderContent_ = size ? size->size() : NIntSize{0, 0};
            markNeedsRebuild();
            return true;
        }
        default:
            return NGLTiledSprite2::setValueForKey(value, key);
    }
}

NRef<NObject> NGLTiledSprite::valueForKey(int32_t key) {
    switch (key) {
        case kNGLOlderTiledSpriteTileScale:
            return NNumber::numberWithDouble(tileScale_);
        case kNGLOlderTiledSpriteSubdivisions:
            return NGLTiledSprite2::valueForKey(kNGLTiledSpriteSubdivisions);
        case kNGLOlderTiledSpriteContentSize:
            return NGLNIntSizeValue::valueWithSize(olderContent_);
        default:
            return NGLTiledSprite2::valueForKey(key);
    }
}

double NGLTiledSprite::tileScale() {
    NGLRenderManager* manager = renderManager();
    NRef<NNumber> value =
        manager ? manager->valueForKey<NNumber>(this, kNGLOlderTiledSpriteTileScale) : nullptr;
    return value ? value->doubleValue() : tileScale_;
}

void NGLTiledSprite::setTileScale(double scale) {
    if (NGLRenderManager* manager = renderManager())
        manager->setValueForKey(this, NNumber::numberWithDouble(scale).get(), kNGLOlderTiledSpriteTileScale);
}

NIntSize NGLTiledSprite::contentSize() {
    NGLRenderManager* manager = renderManager();
    NRef<NGLNIntSizeValue> value =
        manager ? manager->valueForKey<NGLNIntSizeValue>(this, kNGLOlderTiledSpriteContentSize) : nullptr;
    return value ? value->size() : olderContent_;
}

void NGLTiledSprite::setContentSize(NIntSize size) {
    if (NGLRenderManager* manager = renderManager())
        manager->setValueForKey(this, NGLNIntSizeValue::valueWithSize(size).get(),
                                kNGLOlderTiledSpriteContentSize);
}

int32_t NGLTiledSprite::subdivisions() {
    NGLRenderManager* manager = renderManager();
    NRef<NNumber> value =
        manager ? manager->valueForKey<NNumber>(this, kNGLOlderTiledSpriteSubdivisions) : nullptr;
    return value ? value->intValue() : appliedSubdivisions();
}

void NGLTiledSprite::setSubdivisions(int32_t subdivisions) {
    if (NGLRenderManager* manager = renderManager())
        manager->setValueForKey(this, NNumber::numberWithInt(subdivisions).get(),
                                kNGLOlderTiledSpriteSubdivisions);
}

void NGLTiledSprite::setBitmapImmediate(NBitmap* bitmap) {
    keepBitmap(bitmap);
    invalidateLayoutCache();
    markNeedsRebuild();
}

NGLMatrix4 NGLTiledSprite::updateWorldTransform(NGLPrepareInfo* info) {
    NBitmap* bitmap = appliedBitmap();
    if (bitmap && needsRebuild()) {
        // Only a bitmap of the frame's size in pixels: compared as numbers, so that no frame value
        // is converted to an integer it cannot be.
        const double s = appliedScreenScale();
        const NRect frame = currentFrame();
        const NIntSize pixels = bitmap->size();
        if (double(pixels.width) == std::trunc(s * frame.size.width) &&
            double(pixels.height) == std::trunc(s * frame.size.height))
            rebuildTiles();
    }
    return publishGridWorld(info);
}

NIntRect NGLTiledSprite::gridContent(NIntSize /*bitmapSize*/) {
    return NIntRect{{0, 0},
                    {std::clamp<int64_t>(olderContent_.width, 0, kNBitmapMaxDimension),
                     std::clamp<int64_t>(olderContent_.height, 0, kNBitmapMaxDimension)}};
}

NIntRect NGLTiledSprite::tileSourceRect(int64_t x, int64_t y) {
    NBitmap* bitmap = appliedBitmap();
    const NIntSize bitmapSize = bitmap ? bitmap->size() : NIntSize{0, 0};
    const NIntSize tile = appliedTileSize();
    int64_t X = 0, Y = 0, W = 0, H = 0;
    if (!olderTiledScaled(x, tileScale_, &X) || !olderTiledScaled(y, tileScale_, &Y) ||
        !olderTiledScaled(tile.width, tileScale_, &W) || !olderTiledScaled(tile.height, tileScale_, &H))
        return NIntRect{{0, 0}, {0, 0}};
    if (X < 0 || Y < 0 || X >= bitmapSize.width || Y >= bitmapSize.height || W <= 0 || H <= 0)
        return NIntRect{{0, 0}, {0, 0}};
    W = std::min(W, bitmapSize.width - X);
    H = std::min(H, bitmapSize.height - Y);
    return NIntRect{{X, Y}, {W, H}};
}

bool NGLTiledSprite::tilePlacement(NGLMatrix4* place) {
    const double s = appliedScreenScale();
    if (!(s > 0)) return false;
    place->initScaleTranslation(static_cast<float>(1.0 / s), static_cast<float>(1.0 / s), 1,
                                static_cast<float>(passOrigin().x), static_cast<float>(passOrigin().y), 0);
    return true;
}

// ---- the older updatable tiled sprite ----

void* NGLUpdatableTiledSprite::cast(const char* token) {
    N_CAST_AS(NGLUpdatableTiledSprite)
    return NGLTiledSprite::cast(token);
}

bool NGLUpdatableTiledSprite::setValueForKey(NObject* value, int32_t key) {
    return tiles_.apply(this, value, key) || NGLTiledSprite::setValueForKey(value, key);
}

NRef<NObject> NGLUpdatableTiledSprite::valueForKey(int32_t key) {
    if (NRef<NObject> value = tiles_.value(key)) return value;
    return NGLTiledSprite::valueForKey(key);
}

NGLMatrix4 NGLUpdatableTiledSprite::updateWorldTransform(NGLPrepareInfo* info) {
    return NGLSprite::updateWorldTransform(info);
}

void NGLUpdatableTiledSprite::setBitmapImmediate(NBitmap* bitmap) {
    keepBitmap(bitmap);
}

void NGLUpdatableTiledSprite::rebuildTiles() {
    NGLTiledSprite::rebuildTiles();
    tiles_.clearDirtyRect();
}

void NGLUpdatableTiledSprite::updateTiles() {
    tiles_.update(this);
}

void NGLUpdatableTiledSprite::addDirtyRect(NIntRect rect) {
    tiles_.addDirtyRect(rect);
}

void NGLUpdatableTiledSprite::requestTilesUpdate() {
    tiles_.requestUpdate(this);
}

void NGLUpdatableTiledSprite::setDirtyRect(NIntRect rect) {
    tiles_.recordDirtyRect(this, rect);
}

bool NGLUpdatableTiledSprite::storedFlag() {
    return tiles_.pendingStoredFlag(this);
}

void NGLUpdatableTiledSprite::setStoredFlag(bool flag) {
    tiles_.recordStoredFlag(this, flag);
}
