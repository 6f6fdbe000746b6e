// Sprites that show a bitmap as a grid of tile textures, each drawn with a small model of its own:
// NGLTiledSprite2 shows the content rectangle of its bitmap (key 23) in tiles of the tile size
// (key 21, bitmap pixels), rebuilding the grid on the prepare pass after a bitmap, tile-size or
// content change; NGLUpdatableTiledSprite2 (the remote screen's sprite) keeps its grid until the
// content or the tile size changes and, on each update, re-uploads only the tiles that the pending
// dirty rectangle touches.
//
// NGLTiledSprite and NGLUpdatableTiledSprite are the older pair: a content size (key 24) from the
// bitmap's origin instead of a content rectangle, a tile scale (key 22) applied to the tiles' source
// rectangles, the mesh cells on key 23, the grid drawn at one point per screen-scale pixels from the
// pass origin, and rebuilt on the prepare pass only while the bitmap matches the frame in pixels.
// They share the grid code of the newer pair, and the updatable one the newer updatable sprite's key
// handling and update (TilesUpdate, on its own key numbers), but are not of their classes (their
// casts do not answer for them).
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
// Tiles in place: a sprite told so (setShowsBitmapInPlace) lets each tile's texture show the bitmap's
// rows where they lie where the back end can (NGLTexture::showBytesInPlace: the Direct3D 11
// stand-in's processor device), so an upload copies nothing and each draw reads the bitmap. Its
// owner then keeps the bitmap's rows unwritten around every draw (the producer's lock) as well as
// around the uploads. A tile whose bitmap's storage moved since its upload (a bitmap resized in
// place) is not drawn until it is uploaded again.
//
// A draw leaves out the tiles that lie wholly outside the frame's clip (NGLStateManager::
// isOutsideFrameClip), and does nothing at all when none lies inside: a frame that draws one changed
// part of the window costs nothing for the tiled sprites elsewhere.
//
// Threading: recording on any thread; the rebuild, the update and the draw on the render pass (under
// the render manager's lock); the producer keeps its pixel writes apart from updates.
#pragma once

#include <cstdint>
#include <vector>

#include "foundation/containers/NGeometry.h"
#include "media/imaging/NBitmap.h"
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
    // the older pair's own numbers
    kNGLOlderTiledSpriteTileScale = 22,
    kNGLOlderTiledSpriteSubdivisions = 23,
    kNGLOlderTiledSpriteContentSize = 24,
    kNGLOlderUpdatableTiledSpriteTilesUpdate = 25,
    kNGLOlderUpdatableTiledSpriteStoredFlag = 26,
    kNGLOlderUpdatableTiledSpriteDirtyRect = 27,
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
    virtual NIntRect tileSourceRect(int64_t x, int64_t y);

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

    // Whether tiles may show the bitmap's rows in place (off by default; the owner then guards the
    // draws, see above). Turned off, the tiles shown in place are uploaded as copies at the next update.
    void setShowsBitmapInPlace(bool shows);
    // Whether some tile's texture shows the bitmap's rows in place now.
    bool drawsBitmapInPlace() const;

protected:
    ~NGLTiledSprite2() override;
    void markNeedsRebuild() { needsRebuild_ = true; }
    // The part of the bitmap the grid covers, taken at each rebuild: the content rectangle clamped to
    // the bitmap.
    virtual NIntRect gridContent(NIntSize bitmapSize);
    // The matrix that places the tile meshes (content pixels) in the sprite; false draws nothing.
    virtual bool tilePlacement(NGLMatrix4* place);
    // The world matrix computed and published as a sprite does, the target origin left as it is.
    NGLMatrix4 publishGridWorld(NGLPrepareInfo* info);
    // Re-uploads the tiles a dirty rectangle (content pixels, y downward) touches, after intersecting
    // it with the content of the last rebuild; nothing without a bitmap or an intersection.
    void uploadDirtyTiles(NIntRect dirty);
    // The same for several rectangles: each tile any of them touches is uploaded once, in the order
    // of the single rectangle's upload (rows upward, columns rightward).
    void uploadDirtyTiles(const std::vector<NIntRect>& dirty);
    // The union of two dirty rectangles in saturating arithmetic; a pending rectangle without area is
    // replaced.
    static NIntRect unitedDirtyRect(NIntRect pending, NIntRect rect);
    // Uploads the tile's source rectangle straight from the bitmap's memory (the bitmap locked by the
    // caller); an empty rectangle uploads nothing. `replace` re-sizes the texture.
    void uploadTile(int32_t index, int64_t column, int64_t row, bool replace);
    std::vector<int32_t>& uploadedTiles() { return uploaded_; }

    // What both updatable sprites keep and do, each on its own three key numbers: the update
    // request, the stored flag and the pending dirty rectangle (content pixels, y downward). The
    // owner passes itself to every call; applies and updates run on the render pass.
    class TilesUpdate {
    public:
        struct Keys {
            int32_t update;
            int32_t storedFlag;
            int32_t dirtyRect;
        };
        explicit TilesUpdate(Keys keys) : keys_(keys) {}

        // Applies one of the three keys and answers true; false for any other key.
        bool apply(NGLTiledSprite2* owner, NObject* value, int32_t key);
        // The applied stored flag for its key; null for any other key.
        NRef<NObject> value(int32_t key) const;
        // A rebuild when the grid needs one, else the tiles the pending rectangle touches; nothing
        // without a bitmap.
        void update(NGLTiledSprite2* owner);
        // Unites the rectangle with the pending one (a pending rectangle without area is replaced).
        // Up to kMaxDirtyRects rectangles are also kept one by one, so that changes far apart upload
        // only the tiles they touch rather than every tile of their bounding box.
        void addDirtyRect(NIntRect rect);
        void clearDirtyRect();
        // Recordings through the owner's render manager (nothing without one).
        void requestUpdate(NGLTiledSprite2* owner) const;
        void recordDirtyRect(NGLTiledSprite2* owner, NIntRect rect) const;
        void recordStoredFlag(NGLTiledSprite2* owner, bool flag) const;
        // The stored flag through pending changes.
        bool pendingStoredFlag(NGLTiledSprite2* owner) const;

        bool storedFlag() const { return storedFlag_; }
        NIntRect& dirtyRect() { return dirty_; }

        static constexpr size_t kMaxDirtyRects = 32;

    private:
        Keys keys_;
        bool storedFlag_ = true;
        NIntRect dirty_{{0, 0}, {0, 0}};
        // The rectangles united in dirty_, while there are few; they count only while dirty_ is the
        // box they made (the owner and producers may set the pending rectangle directly).
        std::vector<NIntRect> rects_;
        NIntRect rectsBox_{{0, 0}, {0, 0}};
        bool rectsOverflow_ = false;
    };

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
    std::vector<uint8_t> touched_;  // per tile, for uploads of several rectangles (kept between them)
    // Per tile shown in place: the bitmap and its storage as the upload found it, which the draw checks
    // before the texture reads it.
    struct InPlaceTile {
        NRef<NBitmap> bitmap;  // null: the tile holds a copy
        const uint8_t* pixels = nullptr;
        int64_t bytesPerRow = 0;
        NIntSize size{0, 0};
    };
    bool inPlaceAllowed_ = false;
    std::vector<InPlaceTile> inPlace_;
    // Each tile's rectangle in content pixels (its mesh's extent), from the last rebuild; and, during a
    // draw, whether the tile lies inside the frame's clip.
    std::vector<NRect> tileRects_;
    std::vector<uint8_t> shownTiles_;
    // The tile's bitmap still has the storage its texture reads.
    bool inPlaceStillValid(const InPlaceTile& tile) const;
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
    bool storedFlag() const { return tiles_.storedFlag(); }

    // Open to subclasses and the producer on the render pass: pixels changed since the last update,
    // relative to the content origin, y downward.
    NIntRect& pendingDirtyRect() { return tiles_.dirtyRect(); }

protected:
    ~NGLUpdatableTiledSprite2() override = default;

private:
    TilesUpdate tiles_{{kNGLUpdatableTiledSpriteTilesUpdate, kNGLUpdatableTiledSpriteStoredFlag,
                        kNGLUpdatableTiledSpriteDirtyRect}};
};

class NGLTiledSprite : public NGLTiledSprite2 {
    N_OBJECT(NGLTiledSprite)
public:
    NGLTiledSprite() = default;
    // Its own name and the sprite's chain, never the newer tiled sprite's.
    void* cast(const char* token) override;
    bool setValueForKey(NObject* value, int32_t key) override;
    NRef<NObject> valueForKey(int32_t key) override;
    // Rebuilds first when there is a bitmap, the grid needs it and the bitmap is the frame's size in
    // pixels (frame × screen scale, truncated); then publishes like the newer tiled sprite.
    NGLMatrix4 updateWorldTransform(NGLPrepareInfo* info) override;
    // Keeps the bitmap and marks the grid; the content size stays.
    void setBitmapImmediate(NBitmap* bitmap) override;
    // The tile's rectangle from the bitmap's origin, every value times the tile scale (truncated),
    // clipped to the bitmap; empty when a product is no number or out of range.
    NIntRect tileSourceRect(int64_t x, int64_t y) override;

    double tileScale();
    void setTileScale(double scale);
    NIntSize contentSize();
    void setContentSize(NIntSize size);
    int32_t subdivisions();
    void setSubdivisions(int32_t subdivisions);

    // ---- applied state (render pass, tests) ----
    double appliedTileScale() const { return tileScale_; }
    NIntSize appliedContentSize() const { return olderContent_; }

protected:
    ~NGLTiledSprite() override = default;
    // From the bitmap's origin, the content size's sides held within 0 and the largest bitmap side.
    NIntRect gridContent(NIntSize bitmapSize) override;
    // Scale 1 / screen scale, translation the pass origin; nothing for a screen scale of 0 or less.
    bool tilePlacement(NGLMatrix4* place) override;

private:
    double tileScale_ = 1.0;
    NIntSize olderContent_{0, 0};
};

class NGLUpdatableTiledSprite : public NGLTiledSprite {
    N_OBJECT(NGLUpdatableTiledSprite)
public:
    NGLUpdatableTiledSprite() = default;
    void* cast(const char* token) override;
    bool setValueForKey(NObject* value, int32_t key) override;
    NRef<NObject> valueForKey(int32_t key) override;
    // A sprite's prepare step: the grid is rebuilt only by updateTiles.
    NGLMatrix4 updateWorldTransform(NGLPrepareInfo* info) override;
    // Keeps the bitmap only: the grid stays.
    void setBitmapImmediate(NBitmap* bitmap) override;
    // The full rebuild, then the pending rectangle is cleared.
    void rebuildTiles() override;

    // As the newer updatable sprite's: a rebuild when needed, else the touched tiles.
    void updateTiles();
    void addDirtyRect(NIntRect rect);
    void requestTilesUpdate();
    void setDirtyRect(NIntRect rect);
    bool storedFlag();
    void setStoredFlag(bool flag);
    NIntRect& pendingDirtyRect() { return tiles_.dirtyRect(); }

protected:
    ~NGLUpdatableTiledSprite() override = default;

private:
    TilesUpdate tiles_{{kNGLOlderUpdatableTiledSpriteTilesUpdate, kNGLOlderUpdatableTiledSpriteStoredFlag,
                        kNGLOlderUpdatableTiledSpriteDirtyRect}};
};
