// A sprite that plays a short frame animation once: a list of bitmaps becomes a list of textures and,
// while it runs, each prepare pass picks the frame the elapsed time selects on the render manager's
// frame clock; after the last frame it stops and hides itself. It is drawn centred on its own point
// (key 23) with the size of its frame; the frame's origin is not used.
//
// Keys: 21 frames (array of bitmaps), 22 frames per second, 23 centre, 24 running.
//
// Threading: recording on any thread; apply, prepare and draw on the render pass.
#pragma once

#include <cstdint>

#include "ngl/scene/NGLSprite.h"

class NArray;
class NMutableArray;

enum : int32_t {
    kNGLAnimatedSpriteFrames = 21,
    kNGLAnimatedSpriteFramesPerSecond = 22,
    kNGLAnimatedSpriteCenter = 23,
    kNGLAnimatedSpriteRunning = 24,
};

class NGLAnimatedSprite : public NGLSprite {
    N_OBJECT(NGLAnimatedSprite)
public:
    NGLAnimatedSprite() = default;
    void* cast(const char* token) override;
    bool setValueForKey(NObject* value, int32_t key) override;
    NRef<NObject> valueForKey(int32_t key) override;
    NGLMatrix4 updateWorldTransform(NGLPrepareInfo* info) override;
    void draw(NGLRenderInfo* info) override;
    void setTextureOptionImmediate(int32_t option) override;

    NRef<NArray> frames();
    void setFrames(NArray* frames);
    int32_t framesPerSecond();
    void setFramesPerSecond(int32_t rate);
    NPoint center();
    void setCenter(NPoint center);
    bool isRunning();
    void setRunning(bool running);

    // ---- applied state (render pass, tests) ----
    int32_t currentFrameIndex() const { return currentFrame_; }
    bool appliedRunning() const { return running_; }
    NMutableArray* frameTextures() const { return textures_; }  // borrowed, may be null

protected:
    ~NGLAnimatedSprite() override;

private:
    double now();

    NArray* frames_ = nullptr;           // retained
    NMutableArray* textures_ = nullptr;  // retained
    int32_t framesPerSecond_ = 30;
    int32_t currentFrame_ = 0;
    bool running_ = false;
    double startTime_ = 0;
    NPoint center_{0, 0};
};
