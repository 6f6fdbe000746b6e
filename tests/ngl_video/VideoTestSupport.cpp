#include "VideoTestSupport.h"

#include <QWindow>
#include <cmath>
#include <cstdlib>

#include "foundation/NStartup.h"
#include "foundation/containers/NGeometry.h"
#include "media/codecs/CodecsStartup.h"
#include "media/imaging/NColor.h"
#include "media/samples/NMediaSampleBuffer.h"
#include "media/types/MediaTypesStartup.h"
#include "ngl/NGLStateManager.h"
#include "ngl/d3d9/NGLDirectX9Context.h"
#include "ngl/scene/NGLNotifierRenderer.h"
#include "ngl/video/NGLVideoStartup.h"
#include "platform/direct3d/qt/Direct3D11QtStartup.h"
#include "platform/direct3d/qt/ND3D11System.h"
#include "support/NGLPixelFixture.h"
#include "support/SoftwareGLEnvironment.h"

void ntestStartupOffer(NStartupCatalog& catalog) {
    catalog.include(nstartupOfferPlatformDirect3D11Qt);
    catalog.include(nstartupOfferNGLVideo);
    catalog.include(nstartupOfferMediaCodecs);
}

namespace videotest {

namespace {

// One X display (llvmpipe behind the stand-in) and one GUI application for the whole program.
testing::Environment* const kVideoDisplay =
    testing::AddGlobalTestEnvironment(new testgl::SoftwareGLEnvironment("ngl_video_tests"));

// Deferred updates are run by the test itself (VideoScene::frame).
void videoIgnorePost(NVoidSelector* /*selector*/, void* /*context*/) {}

}  // namespace

RGB bt601(double y, double cb, double cr) {
    double l = 1.1643 * (y / 255.0 - 0.0625), u = cb / 255.0 - 0.5, v = cr / 255.0 - 0.5;
    double rgb[3] = {l + 1.5958 * v, l - 0.39173 * u - 0.8129 * v, l + 2.017 * u};
    RGB out{};
    for (size_t k = 0; k < 3; ++k) {
        double c = rgb[k] < 0 ? 0 : rgb[k] > 1 ? 1 : rgb[k];
        out[k] = int(std::lround(c * 255.0));
    }
    return out;
}

VideoScene::VideoScene(int w, int h, bool transactions, int32_t backend) : width(w), height(h) {
    window = std::make_unique<QWindow>();
    window->setFlags(Qt::Window | Qt::FramelessWindowHint);
    window->setGeometry(0, 0, w, h);
    handle = nd3d11RegisterWindow(window.get());
    NGLContextOptions options;
    options.backend = backend;
    if (backend == kNGLBackendDirect3D9) {
        drawing = NGLDirectX9Context::contextWithWindow(handle, options);
    } else {
        context = NGLDirectX11ContextWin32::contextWithWindow(handle, options);
        drawing = context;
    }
    if (!drawing || !drawing->isValid()) return;
    EXPECT_EQ(drawing->setMultithreadProtected(true), NResultOK);  // as the render view does
    drawing->setupDefaultStates();
    manager = NGLRenderManager::managerWithContext(drawing.get());
    if (!manager->stateManager()) return;
    manager->setFrameClock(nadoptNew(new testgl::HandFrameClock).get());
    manager->setDeferredUpdatePoster(&videoIgnorePost, nullptr);
    manager->setTransactionsEnabled(transactions);
    NRect view{{0, 0}, {double(w), double(h)}};
    manager->rootRenderer()->setBounds(view);
    manager->rootRenderer()->setPixelBounds(view);
    tree = nnew<NGLRenderTree>();
    tree->initWithRenderManager(manager.get());
    tree->setFrameImmediate(view);
    tree->setClearColor(NColor::colorWithRGBA(0, 0, 0, 255).get());
    manager->addRenderer(tree.get());
    manager->performDeferredUpdates();
}

VideoScene::~VideoScene() {
    tree = nullptr;
    if (manager) manager->shutdown();
    manager = nullptr;
    context = nullptr;
    drawing = nullptr;
    nd3d11UnregisterWindow(handle);
    window.reset();
}

NRef<NGLVideoSprite> VideoScene::addSprite(int w, int h) {
    NRef<NGLVideoSprite> sprite = NGLVideoSprite::videoSpriteForContext(manager.get(), drawing.get());
    if (!sprite) return sprite;
    sprite->setFrame(NRect{{0, 0}, {double(w), double(h)}});
    tree->addChild(sprite.get());
    manager->performDeferredUpdates();
    return sprite;
}

std::vector<uint8_t> VideoScene::frame() {
    manager->performDeferredUpdates();
    manager->setNeedsRedraw();
    EXPECT_TRUE(manager->renderFrame());
    std::vector<uint8_t> pixels(size_t(width) * height * 4, 0xCD);
    EXPECT_EQ(manager->stateManager()->readPixels(0, 0, width, height, pixels.data(), pixels.size(),
                                                  kNGLReadPixelsRGBA),
              NResultOK);
    return pixels;
}

RGB VideoScene::at(const std::vector<uint8_t>& pixels, int x, int row, int pictureHeight) const {
    int y = pictureHeight - 1 - row;  // the read-back's rows run upwards
    const uint8_t* p = &pixels[(size_t(y) * width + x) * 4];
    return {p[0], p[1], p[2]};
}

Picture::Picture(int w, int h, int seed) : width(w), height(h) {
    y.resize(size_t(w) * h);
    cb.resize(size_t(chromaWidth()) * chromaHeight());
    cr.resize(cb.size());
    // Values across the limited range, distinct from neighbour to neighbour.
    for (int row = 0; row < h; ++row)
        for (int x = 0; x < w; ++x)
            y[size_t(row) * w + x] = uint8_t(16 + (x * 37 + row * 59 + seed * 11) % 220);
    for (size_t i = 0; i < cb.size(); ++i) {
        cb[i] = uint8_t(16 + (i * 71 + size_t(seed) * 5) % 225);
        cr[i] = uint8_t(16 + (i * 43 + size_t(seed) * 13 + 100) % 225);
    }
}

NRef<NMediaSample> sampleWith(int32_t format, const std::vector<uint8_t>& bytes,
                              const std::vector<std::pair<int32_t, int64_t>>& attributes) {
    NRef<NMutableMediaType> type = NMutableMediaType::videoTypeWithFormat(format);
    for (const auto& [key, value] : attributes) type->setIntegerForKey(key, value);
    return NMediaSample::sampleWithBytes(type.get(), bytes.data(), bytes.size(), 0, -1.0, nullptr);
}

NRef<NMediaSample> planarSample(const Picture& p, int yPad, int cPad) {
    int yPitch = p.width + yPad, cPitch = p.width / 2 + cPad;
    // The chroma texture is (width / 2) x height under one pitch: Cb rows, then Cr rows.
    int cbRows = (p.height + 1) / 2, crRows = p.height - cbRows;
    std::vector<uint8_t> bytes(
        size_t(yPitch) * p.height + size_t(cPitch) * (p.height - 1) + size_t(p.width / 2), 0);
    for (int row = 0; row < p.height; ++row)
        for (int x = 0; x < p.width; ++x) bytes[size_t(row) * yPitch + x] = p.luma(x, row);
    size_t uOffset = size_t(yPitch) * p.height;
    for (int row = 0; row < p.height; ++row)
        for (int x = 0; x < p.width / 2; ++x)
            bytes[uOffset + size_t(row) * cPitch + x] =
                row < cbRows ? p.blue(x, row) : p.red(x, row - cbRows);
    (void)crRows;
    return sampleWith(kNMediaFormatYV12, bytes,
                      {{kNMediaTypeWidth, p.width},
                       {kNMediaTypeHeight, p.height},
                       {kNMediaTypeYOffset, 0},
                       {kNMediaTypeYPitch, yPitch},
                       {kNMediaTypeUOffset, int64_t(uOffset)},
                       {kNMediaTypeUPitch, cPitch}});
}

NRef<NMediaSample> nv12Sample(const Picture& p, int pad) {
    int pitch = p.width + pad;
    int rows = p.height / 2;
    std::vector<uint8_t> bytes(size_t(pitch) * p.height + size_t(pitch) * (rows - 1) + size_t(p.width), 0);
    for (int row = 0; row < p.height; ++row)
        for (int x = 0; x < p.width; ++x) bytes[size_t(row) * pitch + x] = p.luma(x, row);
    size_t uvOffset = size_t(pitch) * p.height;
    for (int row = 0; row < rows; ++row)
        for (int x = 0; x < p.width; ++x)
            bytes[uvOffset + size_t(row) * pitch + x] = x % 2 == 0 ? p.blue(x / 2, row) : p.red(x / 2, row);
    return sampleWith(kNMediaFormatNV12, bytes,
                      {{kNMediaTypeWidth, p.width},
                       {kNMediaTypeHeight, p.height},
                       {kNMediaTypeYOffset, 0},
                       {kNMediaTypeYPitch, pitch},
                       {kNMediaTypeUVOffset, int64_t(uvOffset)},
                       {kNMediaTypeUVPitch, pitch}});
}

}  // namespace videotest
