// Sprites that show a bitmap as a grid of tile textures, each drawn with a small model of its own:
// NGLTiledSprite2 shows the content rectangle of its bitmap (key 23) in tiles of the tile size
// (key 21, bitmap pixels), rebuilding the grid on the prepare pass after a bitmap, tile-size or
// content change; NGLUpdatableTiledSprite2 (the remote screen's sprite) keeps its grid until the
// content or the tile size changes and, on each update, re-uploads only the tiles that the pending
// dirty rectangle touches.
//
// Tile index = row × columns + column; row 0 is the bottom row of the content (the bitmap's last
// rows), column 0 the left one. The last column and the bottom row hold the partial tiles.
//
// Key 22 is the number of mesh cells per tile side (1 by default); a new value rebuilds the grid.
// Values below 1 are ignored and values above kNGLTiledSpriteMaxSubdivisions are held there, so a
// tile's mesh stays small.
//
// Input from remote servers is not trusted: a tile size of 0 or less is ignored (the old size stays);
// the content rectangle is clamped to the bitmap at each rebuild; dirty rectangles are intersected
// with the content (negative origins and huge sizes included) and zero-area uploads are skipped, so
// no upload ever reads outside the bitmap, whatever bitmap is swapped in between updates. A bitmap
// stored bottom-up is addressed by its storage rows.
//
// Threading: recording on any thread; the rebuild, the update and the draw on the render pass (under
// the render manager's lock); the producer keeps its pixel writes apart from updates.
#pragma once

#include <cstdint>
#include <vector>

#include "foundation/containers/NGeometry.h"
#include "ngl/scene/NGLSprite.h"

class NMutableArray;

constexpr int32_t kNGLTiledSpriteMaxSubdivisions = 64;

enum : int32_t {
    kNGLTiledSpriteTileSize = 21,
    kNGLTiledSpriteSubdivisions = 22,
    kNGLTiledSpriteContentRect = 23,
    kNGLUpdatableTiledSpriteTilesUpdate = 24,
    kNGLUpdatableTiledSpriteStoredFlag = 25,
    kNGLUpdatableTiledSpriteDirtyRect = 26,
};

class NGLTiledSprite2 : public NGLSprite {
    N_OBJECT(NGLTiledSprite2)
public:
    NGLTiledSprite2() = default;
    void* cast(const char* token) override;
    bool setValueForKey(NObject* value, int32_t key) override;
    NRef<NObject> valueForKey(int32_t key) override;
    // The manager and the premultiplied texture effect; no standard model.
    void initWithRenderManager(NGLRenderManager* manager) override;
    // Rebuilds the grid first when there is a bitmap and it needs it; then publishes like a sprite
    // (the target origin is not refreshed).
    NGLMatrix4 updateWorldTransform(NGLPrepareInfo* info) override;
    void draw(NGLRenderInfo* info) override;
    // Keeps the bitmap, marks the grid and shows the whole bitmap; makes no texture.
    void setBitmapImmediate(NBitmap* bitmap) override;
    void setTextureOptionImmediate(int32_t option) override;

    // ---- the slot it adds ----
    virtual void rebuildTiles();

    // Stores the rectangle; a different one marks the grid for a rebuild. Answers the flag.
    bool setContentSize(NIntRect rect);
    NIntSize tileSize();
    void setTileSize(NIntSize size);
    NIntRect contentRect();
    void setContentRect(NIntRect rect);
    int32_t subdivisions();
    void setSubdivisions(int32_t subdivisions);
    // The tile's rectangle in the bitmap for a tile offset in content pixels, clipped to the content
    // and to the bitmap (never negative, never outside the bitmap).
    NIntRect tileSourceRect(int64_t x, int64_t y);

    // ---- applied state (render pass, tests) ----
    NIntSize appliedTileSize() const { return tileSize_; }
    NIntRect appliedContentRect() const { return content_; }
    NIntSize gridContentSize() const { return contentSize_; }
    int32_t columns() const { return columns_; }
    int32_t rows() const { return rows_; }
    int32_t appliedSubdivisions() const { return subdivisions_; }
    bool needsRebuild() const { return needsRebuild_; }
    NMutableArray* tileTextures() const { return textures_; }  // borrowed, may be null
    NMutableArray* tileModels() const { return models_; }      // borrowed, may be null
    // Tile indices uploaded by the last rebuild or update, in upload order.
    const std::vector<int32_t>& lastUploadedTiles() const { return uploaded_; }

protected:
    ~NGLTiledSprite2() override;
    void markNeedsRebuild() { needsRebuild_ = true; }
    // Uploads the tile's source rectangle straight from the bitmap's memory (the bitmap locked by the
    // caller); an empty rectangle uploads nothing. `replace` re-sizes the texture.
    void uploadTile(int32_t index, int64_t column, int64_t row, bool replace);
    std::vector<int32_t>& uploadedTiles() { return uploaded_; }

private:
    NMutableArray* textures_ = nullptr;  // retained
    NMutableArray* models_ = nullptr;    // retained
    NIntSize contentSize_{0, 0};
    NIntSize tileSize_{256, 256};
    int32_t columns_ = 0;
    int32_t rows_ = 0;
    bool needsRebuild_ = false;
    int32_t subdivisions_ = 1;
    NIntRect content_{{0, 0}, {0, 0}};
    NIntPoint gridOrigin_{0, 0};  // the content origin of the last rebuild, clamped to the bitmap
    std::vector<int32_t> uploaded_;
};

class NGLUpdatableTiledSprite2 : public NGLTiledSprite2 {
    N_OBJECT(NGLUpdatableTiledSprite2)
public:
    NGLUpdatableTiledSprite2() = default;
    void* cast(const char* token) override;
    bool setValueForKey(NObject* value, int32_t key) override;
    NRef<NObject> valueForKey(int32_t key) override;
    // A sprite's prepare step: the grid is rebuilt only by updateTiles.
    NGLMatrix4 updateWorldTransform(NGLPrepareInfo* info) override;
    // Keeps the bitmap only: the grid and the content stay.
    void setBitmapImmediate(NBitmap* bitmap) override;
    // The full rebuild, then the pending rectangle is cleared.
    void rebuildTiles() override;

    // Uploads what changed: a rebuild when the grid needs one, else the tiles the pending rectangle
    // touches (render pass).
    void updateTiles();
    // Unites the rectangle with the pending one (a pending rectangle without area is replaced).
    void addDirtyRect(NIntRect rect);
    void requestTilesUpdate();
    void setDirtyRect(NIntRect rect);
    bool storedFlag() const { return storedFlag_; }

    // Open to subclasses and the producer on the render pass: pixels changed since the last update,
    // relative to the content origin, y downward.
    NIntRect& pendingDirtyRect() { return dirty_; }

protected:
    ~NGLUpdatableTiledSprite2() override = default;

private:
    bool storedFlag_ = true;
    NIntRect dirty_{{0, 0}, {0, 0}};
};
