// What the video sprite tests share: the private X display and GUI application (llvmpipe behind the
// Direct3D 11 stand-in), a render manager on a window of its own with a render tree one point per
// pixel, pictures in memory with their planes, and the reference conversion the read-backs are
// compared with (BT.601 limited range, computed in doubles).
#pragma once

#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "foundation/core/NObject.h"
#include "foundation/core/NSelector.h"
#include "foundation/thread/NThread.h"
#include "media/samples/NMediaSample.h"
#include "media/types/NMediaType.h"
#include "ngl/NGLRenderManager.h"
#include "ngl/d3d11/NGLDirectX11Context.h"
#include "ngl/scene/NGLRenderTree.h"
#include "ngl/video/NGLVideoSpriteDX11.h"

class QWindow;

namespace videotest {

using RGB = std::array<int, 3>;

// BT.601 limited range of 8-bit values, rounded and clamped as the render target stores them.
RGB bt601(double y, double cb, double cr);

// A foundation thread (so the render manager sees a thread other than the GUI thread) running a
// function once.
class VideoWorker {
public:
    explicit VideoWorker(std::function<void()> body) : body_(std::move(body)) {
        holder_ = nnew<NObject>();
        NRef<NVoidSelector> selector = NSelectorWithTarget::initWithFunctionAndArguments(
            holder_.get(), +[](NObject*, std::function<void()>* run) { (*run)(); }, &body_);
        thread_ = NThread::threadWithSelector(selector.get(), "VideoTestWorker", false);
    }
    ~VideoWorker() { join(); }
    void start() { thread_->start(); }
    void join() {
        if (thread_) thread_->join();
    }

private:
    std::function<void()> body_;
    NRef<NObject> holder_;
    NRef<NThread> thread_;
};

// Steps two threads of a test take in turn: one reaches a step, the other waits until it is reached
// (60 seconds at most, a safety net). `lock` may also guard what the test hands over with a step.
struct VideoSteps {
    void reach(int s) {
        std::lock_guard<std::mutex> hold(lock);
        step = s;
        changed.notify_all();
    }
    bool waitFor(int s) {
        std::unique_lock<std::mutex> hold(lock);
        return changed.wait_for(hold, std::chrono::seconds(60), [&] { return step >= s; });
    }

    std::mutex lock;
    std::condition_variable changed;
    int step = 0;  // under the lock
};

// A render manager drawing into a window of `width` x `height` pixels through a render tree.
class VideoScene {
public:
    // On a context of the back end (Direct3D 11 or Direct3D 9).
    VideoScene(int width, int height, bool transactions, int32_t backend = kNGLBackendDirect3D11);
    ~VideoScene();
    bool ready() const { return manager && manager->stateManager(); }
    // A video sprite made for the context, in the tree, its frame at the bottom-left corner.
    NRef<NGLVideoSprite> addSprite(int width, int height);
    // Applies what was recorded (deferred update), draws a frame and reads the view back, the bottom
    // row first.
    std::vector<uint8_t> frame();
    // The pixel at x and at `row` counted from the top of a picture of `pictureHeight` rows drawn at
    // the bottom-left corner.
    RGB at(const std::vector<uint8_t>& pixels, int x, int row, int pictureHeight) const;

    int width;
    int height;
    std::unique_ptr<QWindow> window;
    void* handle = nullptr;
    NRef<NGLDirectX11ContextWin32> context;  // Direct3D 11 scenes
    NRef<NGLWindowsContext> drawing;         // the context of either back end
    NRef<NGLRenderManager> manager;
    NRef<NGLRenderTree> tree;
};

// A picture in memory: luma rows, Cb and Cr at half resolution (rows and columns rounded up).
struct Picture {
    int width = 0, height = 0;
    std::vector<uint8_t> y, cb, cr;  // row-major, widths width and (width + 1) / 2
    Picture(int w, int h, int seed);
    int chromaWidth() const { return (width + 1) / 2; }
    int chromaHeight() const { return (height + 1) / 2; }
    uint8_t luma(int x, int row) const { return y[size_t(row) * width + x]; }
    uint8_t blue(int x, int row) const { return cb[size_t(row) * chromaWidth() + x]; }
    uint8_t red(int x, int row) const { return cr[size_t(row) * chromaWidth() + x]; }
};

// A sample of format 300 over exactly the planes' bytes: Y (pitch yPad + width), then the Cb rows
// and the Cr rows under one pitch (chroma width + cPad), as the software decoder lays them out.
NRef<NMediaSample> planarSample(const Picture& picture, int yPad = 0, int cPad = 0);
// A sample of format 304: Y, then the interleaved pairs (pitch width rounded up to even + pad).
NRef<NMediaSample> nv12Sample(const Picture& picture, int pad = 0);
// A sample of the given format over the bytes with the attributes.
NRef<NMediaSample> sampleWith(int32_t format, const std::vector<uint8_t>& bytes,
                              const std::vector<std::pair<int32_t, int64_t>>& attributes);

// Compares the picture's pixels in the read-back with `expected(x, row)`; answers the first difference.
template <class Expected>
::testing::AssertionResult matches(const VideoScene& scene, const std::vector<uint8_t>& pixels, int width,
                                   int height, Expected expected, int tolerance) {
    for (int row = 0; row < height; ++row)
        for (int x = 0; x < width; ++x) {
            RGB got = scene.at(pixels, x, row, height), want = expected(x, row);
            for (size_t k = 0; k < 3; ++k)
                if (std::abs(got[k] - want[k]) > tolerance)
                    return ::testing::AssertionFailure() << "pixel (" << x << ", row " << row << ") channel "
                                                         << k << ": " << got[k] << " vs " << want[k];
        }
    return ::testing::AssertionSuccess();
}

}  // namespace videotest
