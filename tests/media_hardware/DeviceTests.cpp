// The Direct3D 11 device wrapper on the program's own Direct3D 11 stand-in: it finds the adapter and
// makes a device there, but the stand-in has no video decoding, so initialisation stops at the video
// device; its libraries come only from the virtual-library registry.
#include <gtest/gtest.h>

#include "MfxTestSupport.h"
#include "media/hardware/NMfxD3D11Device.h"
#include "platform/direct3d/qt/ND3D11System.h"
#include "support/LogCapture.h"

namespace {

TEST(D3D11DeviceWrapper, RefusesWhatItCannotDo) {
    MFXD3D11Device device;
    EXPECT_EQ(device.init(nullptr, 3, 0), MFX_ERR_UNSUPPORTED);
    mfxHDL handle = nullptr;
    EXPECT_EQ(device.getHandle(MFX_HANDLE_D3D9_DEVICE_MANAGER, &handle), MFX_ERR_UNSUPPORTED);
    EXPECT_EQ(device.setHandle(kNMfxHandleWindow, nullptr), MFX_ERR_UNSUPPORTED);
    int window = 0;
    EXPECT_EQ(device.setHandle(1, &window), MFX_ERR_UNSUPPORTED);
    EXPECT_EQ(device.setHandle(kNMfxHandleWindow, &window), MFX_ERR_NONE);
    EXPECT_EQ(device.reset(), MFX_ERR_UNSUPPORTED);
    EXPECT_EQ(device.initWithDevice(nullptr), MFX_ERR_NULL_PTR);
    EXPECT_EQ(device.init(nullptr, 1, 5), MFX_ERR_DEVICE_FAILED);  // no such adapter
}

// The stand-in's devices have no video device: the wrapper answers a null pointer, as on an adapter
// without video decoding, and the codecs fall back.
TEST(D3D11DeviceWrapper, StopsAtTheMissingVideoDeviceOfTheStandIn) {
    MFXD3D11Device device;
    EXPECT_EQ(device.init(nullptr, 0, 0), MFX_ERR_NULL_PTR);
    EXPECT_TRUE(device.device());  // the device itself was made on the adapter

    MD3D11Device* renderer = mfxtest::makeDevice(kND3DDriverTypeWarp);
    ASSERT_TRUE(renderer);
    MFXD3D11Device onRenderersAdapter;
    LogCapture log;
    EXPECT_EQ(onRenderersAdapter.initWithDevice(renderer), MFX_ERR_NULL_PTR);
    EXPECT_TRUE(log.mentions("using feature level [0xb"));
    EXPECT_NE(onRenderersAdapter.device(), renderer);  // a device of its own
    renderer->release();
}

// "dxgi.dll" and "d3d11.dll" are the program's own: without their registration nothing is loaded.
TEST(D3D11DeviceWrapper, LoadsItsLibrariesOnlyFromTheRegistry) {
    nd3d11Unregister();
    LogCapture log;
    {
        MFXD3D11Device device;
        EXPECT_EQ(device.init(nullptr, 0, 0), MFX_ERR_DEVICE_FAILED);
    }
    nd3d11Register();
    EXPECT_TRUE(log.mentions("failed to load dxgi.dll."));
}

}  // namespace
