// Two sprites that cover their frame with more than one textured quad.
//
// NGLMosaicSprite repeats its bitmap over its frame like wallpaper: one model of its own, a grid of
// quads one texture size apart (the texture's pixels taken as points), built on the prepare pass
// after a frame or bitmap change and drawn in one call. Whole tiles start at the frame's top left; the
// right column shows the left part of the image and the bottom row its top part. Key 12 is ignored.
//
// NGLNinePatchSprite draws a stretchable box from nine images (key 21, in reading order: top-left,
// top, top-right, left, centre, right, bottom-left, bottom, bottom-right): corners at their size,
// edges stretched along one axis, the centre along both. A missing image (a short array, or an entry
// that is not a bitmap) is an empty piece that counts as 0 × 0. Key 13 is ignored.
//
// Threading: recording on any thread; apply, prepare and draw on the render pass.
#pragma once

#include <cstdint>

#include "ngl/scene/NGLSprite.h"

class NArray;
class NMutableArray;

enum : int32_t {
    kNGLNinePatchSpriteImages = 21,
    kNGLNinePatchSpritePieces = 9,
};

class NGLMosaicSprite : public NGLSprite {
    N_OBJECT(NGLMosaicSprite)
public:
    NGLMosaicSprite() = default;
    void* cast(const char* token) override;
    bool setValueForKey(NObject* value, int32_t key) override;
    // The manager and the premultiplied texture effect; no standard model.
    void initWithRenderManager(NGLRenderManager* manager) override;
    NGLMatrix4 updateWorldTransform(NGLPrepareInfo* info) override;
    void draw(NGLRenderInfo* info) override;
    void setBitmapImmediate(NBitmap* bitmap) override;
    void setFrameImmediate(NRect frame) override;

    bool needsRebuild() const { return needsRebuild_; }

protected:
    ~NGLMosaicSprite() override = default;

private:
    void buildGrid();

    bool needsRebuild_ = false;
};

class NGLNinePatchSprite : public NGLSprite {
    N_OBJECT(NGLNinePatchSprite)
public:
    NGLNinePatchSprite() = default;
    void* cast(const char* token) override;
    bool setValueForKey(NObject* value, int32_t key) override;
    NRef<NObject> valueForKey(int32_t key) override;
    NGLMatrix4 updateWorldTransform(NGLPrepareInfo* info) override;
    void draw(NGLRenderInfo* info) override;
    void setTextureOptionImmediate(int32_t option) override;

    NRef<NArray> images();
    void setImages(NArray* images);
    NMutableArray* pieceTextures() const { return textures_; }  // borrowed, may be null

protected:
    ~NGLNinePatchSprite() override;

private:
    void applyImages(NArray* images);

    NArray* images_ = nullptr;           // retained
    NMutableArray* textures_ = nullptr;  // retained
};
