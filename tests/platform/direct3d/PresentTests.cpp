// Presenting: into a window of the Xvfb (checked on the screen with xwd), into a window that cannot
// be seen (occluded), and without a window (headless); the back buffer and its resizing.
#include <gtest/gtest.h>

#include <QOpenGLContext>
#include <QWindow>
#include <memory>
#include <vector>

#include "D3D11Test.h"
#include "support/QtTestSupport.h"

using namespace d3dtest;

namespace {

constexpr uint32_t kWidth = 64;
constexpr uint32_t kHeight = 48;

// A frameless window at the top-left corner of the screen, registered for presenting.
struct PresentWindow {
    std::unique_ptr<QWindow> window = std::make_unique<QWindow>();
    NDXGIWindow handle = nullptr;
    explicit PresentWindow(int left = 0) {
        window->setFlags(Qt::Window | Qt::FramelessWindowHint);
        window->setGeometry(left, 0, int(kWidth), int(kHeight));
        handle = nd3d11RegisterWindow(window.get());
    }
    ~PresentWindow() {
        nd3d11UnregisterWindow(handle);
        window.reset();
    }
    bool showAndWait() {
        window->show();
        return pumpUntil([this] { return window->isExposed(); });
    }
};

struct Chain {
    NComPtr<MDXGISwapChain> chain;
    NComPtr<MD3D11Device> device;
    NComPtr<MD3D11DeviceContext> context;
    NComResult result = kNComFail;
    // Width and height 0: the window's size.
    Chain(NDXGIWindow window, uint32_t width = 0, uint32_t height = 0) {
        NDXGISwapChainDesc desc;
        desc.bufferDesc.width = width;
        desc.bufferDesc.height = height;
        desc.bufferDesc.format = kNDXGIFormatR8G8B8A8UNorm;
        desc.outputWindow = window;
        result = nd3d11CreateDeviceAndSwapChain(nullptr, kND3DDriverTypeHardware, nullptr, 0, nullptr, 0,
                                                kND3D11SDKVersion, &desc, chain.put(), device.put(), nullptr,
                                                context.put());
    }
    NComPtr<MD3D11Texture2D> backBuffer() {
        NComPtr<MD3D11Texture2D> buffer;
        EXPECT_EQ(chain->getBuffer(0, MD3D11Texture2D::kIID, buffer.putVoid()), kNComOK);
        return buffer;
    }
};

class Presenting : public testing::Test {
protected:
    void SetUp() override {
        if (withoutGL()) GTEST_SKIP() << "runs on the display";
    }
};

TEST_F(Presenting, TheBackBufferAppearsInTheWindowTopRowFirst) {
    PresentWindow window;
    ASSERT_TRUE(window.handle);
    ASSERT_TRUE(window.showAndWait());
    uint32_t width = 0, height = 0;
    ASSERT_TRUE(nd3d11WindowPixelSize(window.handle, &width, &height));
    EXPECT_EQ(width, kWidth);
    EXPECT_EQ(height, kHeight);
    Chain chain(window.handle);
    ASSERT_EQ(chain.result, kNComOK);
    // The upper half red, the lower half green, the first 8 columns blue.
    std::vector<uint8_t> picture(size_t(kWidth) * kHeight * 4);
    for (uint32_t y = 0; y < kHeight; ++y)
        for (uint32_t x = 0; x < kWidth; ++x) {
            uint8_t* p = &picture[(size_t(y) * kWidth + x) * 4];
            p[0] = x >= 8 && y < kHeight / 2 ? 255 : 0;
            p[1] = x >= 8 && y >= kHeight / 2 ? 255 : 0;
            p[2] = x < 8 ? 255 : 0;
            p[3] = 255;
        }
    NComPtr<MD3D11Texture2D> back = chain.backBuffer();
    ASSERT_TRUE(back);
    chain.context->updateSubresource(back.get(), 0, nullptr, picture.data(), kWidth * 4, 0);
    back.reset();

    peers::XvfbDisplay::Screenshot shot;
    NComResult presented = kNComFail;
    auto shown = [&] {
        presented = chain.chain->present(0, 0);
        if (presented != kNComOK || !display()->screenshot(&shot)) return false;
        return shot.pixel(32, 4) == 0xFF0000u && shot.pixel(32, kHeight - 4) == 0x00FF00u &&
               shot.pixel(2, 2) == 0x0000FFu && shot.pixel(2, kHeight - 2) == 0x0000FFu &&
               shot.pixel(kWidth - 1, 0) == 0xFF0000u && shot.pixel(kWidth - 1, kHeight - 1) == 0x00FF00u;
    };
    EXPECT_TRUE(pumpUntil(shown, 60.0))
        << std::hex << presented << " " << shot.width << "x" << shot.height << " " << shot.pixel(32, 4) << " "
        << shot.pixel(32, kHeight - 4) << " " << shot.pixel(2, 2);
    // Nothing outside the window.
    EXPECT_NE(shot.pixel(kWidth + 10, kHeight + 10), 0xFF0000u);
}

TEST_F(Presenting, AWindowThatCannotBeSeenIsOccluded) {
    PresentWindow window;
    ASSERT_TRUE(window.handle);
    Chain chain(window.handle, kWidth, kHeight);
    ASSERT_EQ(chain.result, kNComOK);
    // Not shown yet.
    EXPECT_EQ(chain.chain->present(0, 0), kNDXGIStatusOccluded);
    EXPECT_EQ(chain.chain->present(0, kNDXGIPresentTest), kNDXGIStatusOccluded);
    ASSERT_TRUE(window.showAndWait());
    EXPECT_EQ(chain.chain->present(0, kNDXGIPresentTest), kNComOK);
    EXPECT_EQ(chain.chain->present(1, 0), kNComOK);
    window.window->hide();
    ASSERT_TRUE(
        pumpUntil([&] { return chain.chain->present(0, kNDXGIPresentTest) == kNDXGIStatusOccluded; }));
    EXPECT_EQ(chain.chain->present(0, 0), kNDXGIStatusOccluded);
    // A window that is gone is never seen again.
    ASSERT_TRUE(window.showAndWait());
    ASSERT_TRUE(pumpUntil([&] { return chain.chain->present(0, kNDXGIPresentTest) == kNComOK; }));
    window.window.reset();
    EXPECT_EQ(chain.chain->present(0, 0), kNDXGIStatusOccluded);
    EXPECT_FALSE(nd3d11WindowPixelSize(window.handle, nullptr, nullptr));
}

// The GUI thread's context stays on the window it presented into (the window keeps its GL drawable
// from frame to frame); it leaves the window before the window's surface goes, or when the window
// leaves the stand-in, and the device goes on drawing and presenting elsewhere.
TEST_F(Presenting, AfterAFrameTheContextLeavesAWindowThatGoes) {
    enum class Gone { Destroyed, Unregistered };
    for (Gone gone : {Gone::Destroyed, Gone::Unregistered}) {
        PresentWindow first;
        PresentWindow second(int(kWidth) + 16);
        ASSERT_TRUE(first.handle && second.handle);
        ASSERT_TRUE(first.showAndWait());
        ASSERT_TRUE(second.showAndWait());
        Chain firstChain(first.handle, kWidth, kHeight);
        Chain secondChain(second.handle, kWidth, kHeight);
        ASSERT_EQ(firstChain.result, kNComOK);
        ASSERT_EQ(secondChain.result, kNComOK);
        ASSERT_EQ(firstChain.chain->present(0, 0), kNComOK);
        ASSERT_NE(QOpenGLContext::currentContext(), nullptr);
        EXPECT_EQ(QOpenGLContext::currentContext()->surface(), first.window.get());
        const QSurface* old = first.window.get();
        if (gone == Gone::Destroyed) {
            first.window.reset();
        } else {
            nd3d11UnregisterWindow(first.handle);
            first.handle = nullptr;
        }
        QOpenGLContext* current = QOpenGLContext::currentContext();
        EXPECT_TRUE(current == nullptr || current->surface() != old);

        // The other window shows its own frame: green, drawn after the first window went.
        std::vector<uint8_t> green(size_t(kWidth) * kHeight * 4);
        for (size_t i = 0; i < green.size(); i += 4) green[i + 1] = green[i + 3] = 255;
        NComPtr<MD3D11Texture2D> back = secondChain.backBuffer();
        ASSERT_TRUE(back);
        secondChain.context->updateSubresource(back.get(), 0, nullptr, green.data(), kWidth * 4, 0);
        back.reset();
        peers::XvfbDisplay::Screenshot shot;
        auto shown = [&] {
            if (secondChain.chain->present(0, 0) != kNComOK || !display()->screenshot(&shot)) return false;
            return shot.pixel(kWidth + 16 + 8, 8) == 0x00FF00u;
        };
        EXPECT_TRUE(pumpUntil(shown, 60.0)) << int(gone);
        EXPECT_EQ(QOpenGLContext::currentContext()->surface(), second.window.get());
    }
}

TEST_F(Presenting, WithoutAWindowFramesAreDrawnAndShownNowhere) {
    Chain chain(nullptr, 16, 8);
    ASSERT_EQ(chain.result, kNComOK);
    NComPtr<MD3D11Texture2D> back = chain.backBuffer();
    ASSERT_TRUE(back);
    NComPtr<MD3D11RenderTargetView> view;
    ASSERT_EQ(chain.device->createRenderTargetView(back.get(), nullptr, view.put()), kNComOK);
    const float color[4] = {0, 0, 1, 1};
    chain.context->clearRenderTargetView(view.get(), color);
    EXPECT_EQ(chain.chain->present(0, 0), kNComOK);
    EXPECT_EQ(chain.chain->present(0, kNDXGIPresentTest), kNComOK);
    Device reader;
    reader.device = chain.device;
    reader.context = chain.context;
    std::vector<uint8_t> pixels = readBack(reader, back.get());
    EXPECT_EQ(rgbaAt(pixels, 16, 15, 7), 0x0000FFFFu);
    // A window size is needed without a window.
    Chain sizeless(nullptr);
    EXPECT_EQ(sizeless.result, kNDXGIInvalidCall);
}

TEST_F(Presenting, BuffersResizeOnlyWhenNothingHoldsThem) {
    PresentWindow window;
    ASSERT_TRUE(window.handle);
    Chain chain(window.handle);
    ASSERT_EQ(chain.result, kNComOK);
    NComPtr<MD3D11Texture2D> back = chain.backBuffer();
    ASSERT_TRUE(back);
    ND3D11Texture2DDesc desc;
    back->getDesc(&desc);
    EXPECT_EQ(desc.width, kWidth);
    EXPECT_EQ(desc.height, kHeight);
    NComPtr<MD3D11RenderTargetView> view;
    ASSERT_EQ(chain.device->createRenderTargetView(back.get(), nullptr, view.put()), kNComOK);
    EXPECT_EQ(chain.chain->resizeBuffers(0, 32, 16, kNDXGIFormatUnknown, 0), kNDXGIInvalidCall);
    back.reset();
    EXPECT_EQ(chain.chain->resizeBuffers(0, 32, 16, kNDXGIFormatUnknown, 0), kNDXGIInvalidCall);  // the view
    view.reset();
    ASSERT_EQ(chain.chain->resizeBuffers(0, 32, 16, kNDXGIFormatUnknown, 0), kNComOK);
    chain.backBuffer()->getDesc(&desc);
    EXPECT_EQ(desc.width, 32u);
    EXPECT_EQ(desc.height, 16u);
    EXPECT_EQ(desc.format, kNDXGIFormatR8G8B8A8UNorm);
    // Size 0: the window's.
    ASSERT_EQ(chain.chain->resizeBuffers(0, 0, 0, kNDXGIFormatB8G8R8A8UNorm, 0), kNComOK);
    chain.backBuffer()->getDesc(&desc);
    EXPECT_EQ(desc.width, kWidth);
    EXPECT_EQ(desc.height, kHeight);
    EXPECT_EQ(desc.format, kNDXGIFormatB8G8R8A8UNorm);
    NComPtr<MD3D11Texture2D> second;
    EXPECT_EQ(chain.chain->getBuffer(1, MD3D11Texture2D::kIID, second.putVoid()), kNDXGIInvalidCall);
}

}  // namespace
