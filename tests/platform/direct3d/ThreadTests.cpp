// Devices used from several threads: each thread works in a GL context of its own under the device's
// lock, and fences carry finished work from one context to the next. Run under ThreadSanitizer too.
#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

#include "D3D11Test.h"

using namespace d3dtest;

namespace {

// Steps of two threads, each waiting for the other's (with a generous limit as a safety net).
class Steps {
public:
    void reach(int step) {
        std::lock_guard<std::mutex> hold(lock_);
        step_ = step;
        changed_.notify_all();
    }
    bool waitFor(int step) {
        std::unique_lock<std::mutex> hold(lock_);
        return changed_.wait_for(hold, std::chrono::seconds(120), [&] { return step_ >= step; });
    }

private:
    std::mutex lock_;
    std::condition_variable changed_;
    int step_ = 0;
};

class Threads : public testing::Test {
protected:
    void SetUp() override {
        if (withoutGL()) GTEST_SKIP() << "runs on the display";
        // The GUI thread's device comes first, as the render view's does: it makes the share group.
        ASSERT_TRUE(main);
    }
    Device main;
};

TEST_F(Threads, ASharedTextureIsOpenedByASecondDeviceOnAnotherThread) {
    Steps steps;
    NDXGISharedHandle handle = nullptr;  // written by the worker before step 1
    std::atomic<bool> workerOK{true};
    const float first[4] = {1, 0, 0, 1};
    const float second[4] = {0, 0, 1, 1};
    const uint8_t patch[16] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
    std::thread worker([&] {
        // The decoder's side: its own device, a shareable texture, written twice.
        Device decoder;
        if (!decoder) {
            workerOK = false;
            steps.reach(1);
            return;
        }
        NComPtr<MD3D11Texture2D> texture = makeTexture(decoder, 8, 8, kNDXGIFormatR8G8B8A8UNorm,
                                                       kND3D11BindRenderTarget | kND3D11BindShaderResource,
                                                       nullptr, 0, kND3D11ResourceMiscShared);
        NComPtr<MD3D11RenderTargetView> view;
        if (!texture ||
            decoder.device->createRenderTargetView(texture.get(), nullptr, view.put()) != kNComOK) {
            workerOK = false;
            steps.reach(1);
            return;
        }
        decoder.context->clearRenderTargetView(view.get(), first);
        NComPtr<MDXGIResource> resource = texture.query<MDXGIResource>();
        NDXGISharedHandle shared = nullptr;
        if (!resource || resource->getSharedHandle(&shared) != kNComOK) workerOK = false;
        {
            handle = shared;
            steps.reach(1);
        }
        if (!steps.waitFor(2)) return;
        decoder.context->clearRenderTargetView(view.get(), second);
        ND3D11Box box;
        box.left = 2;
        box.top = 3;
        box.right = 4;
        box.bottom = 5;
        decoder.context->updateSubresource(texture.get(), 0, &box, patch, 8, 0);
        steps.reach(3);
        (void)steps.waitFor(4);
    });
    ASSERT_TRUE(steps.waitFor(1));
    ASSERT_TRUE(workerOK.load());
    NComPtr<MD3D11Texture2D> opened;
    ASSERT_EQ(main.device->openSharedResource(handle, MD3D11Texture2D::kIID, opened.putVoid()), kNComOK);
    std::vector<uint8_t> pixels = readBack(main, opened.get());
    ASSERT_EQ(pixels.size(), 8u * 8u * 4u);
    for (uint32_t i = 0; i < 64; ++i) ASSERT_EQ(rgbaAt(pixels, 8, i % 8, i / 8), 0xFF0000FFu) << i;

    steps.reach(2);
    ASSERT_TRUE(steps.waitFor(3));
    pixels = readBack(main, opened.get());
    for (uint32_t y = 0; y < 8; ++y)
        for (uint32_t x = 0; x < 8; ++x) {
            bool patched = x >= 2 && x < 4 && y >= 3 && y < 5;
            uint32_t expected = 0x0000FFFFu;
            if (patched) {
                const uint8_t* p = patch + ((y - 3) * 2 + (x - 2)) * 4;
                expected = uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
            }
            EXPECT_EQ(rgbaAt(pixels, 8, x, y), expected) << x << "," << y;
        }
    steps.reach(4);
    worker.join();
    // The worker's device is gone; the texture lives on in the device that opened it.
    pixels = readBack(main, opened.get());
    EXPECT_EQ(rgbaAt(pixels, 8, 0, 0), 0x0000FFFFu);
    // Handles that name nothing, and textures that were not made shareable.
    NComPtr<MD3D11Texture2D> none;
    EXPECT_EQ(main.device->openSharedResource(reinterpret_cast<NDXGISharedHandle>(uintptr_t(12345)),
                                              MD3D11Texture2D::kIID, none.putVoid()),
              kNComInvalidArgument);
    NComPtr<MD3D11Texture2D> plain =
        makeTexture(main, 2, 2, kNDXGIFormatR8G8B8A8UNorm, kND3D11BindShaderResource);
    NDXGISharedHandle plainHandle = nullptr;
    EXPECT_EQ(plain.query<MDXGIResource>()->getSharedHandle(&plainHandle), kNDXGIInvalidCall);
}

TEST_F(Threads, OneProtectedDeviceServesSeveralThreads) {
    constexpr int kThreads = 3;
    constexpr int kRounds = 12;
    std::atomic<int> wrong{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&, t] {
            NComPtr<MD3D11Texture2D> texture =
                makeTexture(main, 4, 4, kNDXGIFormatR8G8B8A8UNorm, kND3D11BindShaderResource);
            for (int round = 0; round < kRounds; ++round) {
                std::vector<uint8_t> bytes(64, uint8_t(t * 60 + round));
                main.context->updateSubresource(texture.get(), 0, nullptr, bytes.data(), 16, 0);
                if (readBack(main, texture.get()) != bytes) ++wrong;
            }
        });
    for (std::thread& thread : threads) thread.join();
    EXPECT_EQ(wrong.load(), 0);
}

TEST_F(Threads, AReadBackStartedOnOneThreadMapsOnAnother) {
    const uint8_t texels[16] = {9, 8, 7, 6, 5, 4, 3, 2, 1, 2, 3, 4, 5, 6, 7, 8};
    NComPtr<MD3D11Texture2D> texture =
        makeTexture(main, 2, 2, kNDXGIFormatR8G8B8A8UNorm, kND3D11BindShaderResource, texels, 8);
    ND3D11Texture2DDesc desc;
    texture->getDesc(&desc);
    desc.usage = kND3D11UsageStaging;
    desc.bindFlags = 0;
    desc.cpuAccessFlags = kND3D11CPUAccessRead;
    NComPtr<MD3D11Texture2D> staging;
    ASSERT_EQ(main.device->createTexture2D(&desc, nullptr, staging.put()), kNComOK);
    main.context->copySubresourceRegion(staging.get(), 0, 0, 0, 0, texture.get(), 0, nullptr);
    std::vector<uint8_t> seen;
    std::thread mapper([&] {
        ND3D11MappedSubresource mapped;
        NComResult result;
        do {
            result = main.context->map(staging.get(), 0, kND3D11MapRead, kND3D11MapFlagDoNotWait, &mapped);
        } while (result == kNDXGIWasStillDrawing);
        if (result != kNComOK) return;
        seen.assign(static_cast<uint8_t*>(mapped.data), static_cast<uint8_t*>(mapped.data) + 16);
        main.context->unmap(staging.get(), 0);
    });
    mapper.join();
    EXPECT_EQ(seen, std::vector<uint8_t>(texels, texels + 16));
}

}  // namespace
