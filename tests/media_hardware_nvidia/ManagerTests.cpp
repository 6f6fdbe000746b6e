// The CUVID manager over the fake driver: the driver check, the device list, one context and one
// context lock per GPU, the cached decoder capabilities, and contexts found dead on reuse.
#include <gtest/gtest.h>

#include "NvidiaTestSupport.h"
#include "media/hardware/NVidiaCUvidManager.h"

namespace nvtest {
namespace {

using ManagerTest = NvidiaTest;

struct CheckCase {
    const char* what;
    void (*script)(nvfake::Script&);
    bool available;
    const char* logLine;
};

const CheckCase kCheckCases[] = {
    {"no NVAPI", [](nvfake::Script& s) { s.nvapiPresent = false; }, false,
     "[NvCUvidMgr      ] failed to initialize nvapi with result [-2]."},
    {"NVAPI fails to start", [](nvfake::Script& s) { s.nvapiInitialize = -6; }, false,
     "[NvCUvidMgr      ] failed to initialize nvapi with result [-6]."},
    {"no driver version", [](nvfake::Script& s) { s.nvapiVersionResult = -1; }, false,
     "[NvCUvidMgr      ] failed to get nv driver version with result [-1]."},
    {"driver 378.48", [](nvfake::Script& s) { s.nvidiaDriverVersion = 37848; }, false,
     "[NvCUvidMgr      ] current video driver version is not supported."},
    {"driver 378.49", [](nvfake::Script& s) { s.nvidiaDriverVersion = 37849; }, true,
     "[NvCUvidMgr      ] driver version 37849, branch [r410_00]."},
    {"no CUDA library", [](nvfake::Script& s) { s.cudaPresent = false; }, false,
     "[NvCUvidMgr      ] failed to init CUDA with result [999, CUDA_ERROR_UNKNOWN]."},
    {"no decoder library", [](nvfake::Script& s) { s.cuvidPresent = false; }, false,
     "[NvCUvidMgr      ] failed to init CUvid with result [999, CUDA_ERROR_UNKNOWN]."},
    {"no devices", [](nvfake::Script& s) { s.devices.clear(); }, false,
     "[NvCUvidMgr      ] there are no compatible devices."},
    {"the count fails", [](nvfake::Script& s) { s.deviceCountResult = 3; }, false,
     "[NvCUvidMgr      ] failed to get device count with result [3, CUDA_ERROR_NOT_INITIALIZED]."},
    {"the only device's name fails", [](nvfake::Script& s) { s.devices[0].nameResult = 101; }, false,
     "[NvCUvidMgr      ] failed to get device [0] name with result [101, CUDA_ERROR_INVALID_DEVICE (device "
     "specified "
     "is not a valid CUDA device)]."},
    {"a working machine", [](nvfake::Script&) {}, true,
     "[NvCUvidMgr      ] supported CUDA version is [11.4]."},
};

TEST_F(ManagerTest, TheManagerIsAvailableOnlyWithDriverLibrariesAndADevice) {
    for (const CheckCase& c : kCheckCases) {
        SCOPED_TRACE(c.what);
        nvfake::reset();
        c.script(nvfake::script());
        nvfake::install();
        log.clear();
        NRef<NVidiaCUvidManager> manager = nnew<NVidiaCUvidManager>();
        EXPECT_EQ(manager->isAvailable(), c.available);
        EXPECT_TRUE(log.contains(c.logLine)) << log.text();
        EXPECT_EQ(nvfake::record().calls["NvAPI_Unload"], nvfake::script().nvapiPresent ? 1 : 0)
            << "NVAPI is let go in every case";
        EXPECT_EQ(manager->contextForDevice(nullptr), nullptr);
    }
}

TEST_F(ManagerTest, DevicesThatCannotBeNamedAreLeftOutOthersKeepWhatTheyAnswered) {
    nvfake::FakeDevice named{"Fake GPU A"};
    nvfake::FakeDevice nameless{"Fake GPU B"};
    nameless.nameResult = 1;
    nvfake::FakeDevice partial{"Fake GPU C"};
    partial.tcc = 1;
    partial.tccResult = 1;
    partial.capabilityResult = 1;
    nvfake::FakeDevice tcc{"Fake GPU D"};
    tcc.tcc = 1;
    tcc.memory = size_t(1) << 30;
    nvfake::FakeDevice missing{"Fake GPU E"};
    missing.getResult = 101;
    nvfake::script().devices = {named, nameless, partial, tcc, missing};
    NRef<NVidiaCUvidManager> manager = nnew<NVidiaCUvidManager>();
    ASSERT_TRUE(manager->isAvailable());
    std::vector<NVidiaCUvidDevice> devices = manager->devices();
    ASSERT_EQ(devices.size(), 3u);
    EXPECT_STREQ(devices[0].name, "Fake GPU A");
    EXPECT_STREQ(devices[1].name, "Fake GPU C");
    EXPECT_EQ(devices[1].ordinal, 2);
    EXPECT_FALSE(devices[1].tcc);
    EXPECT_EQ(devices[1].major, 0);
    EXPECT_STREQ(devices[2].name, "Fake GPU D");
    EXPECT_TRUE(devices[2].tcc);
    EXPECT_TRUE(
        log.contains("[NvCUvidMgr      ] failed to get device [2] TCC status with result [1, "
                     "CUDA_ERROR_INVALID_VALUE]."))
        << log.text();
    EXPECT_TRUE(log.contains(
        "[NvCUvidMgr      ] failed to get device [4]. with result [101, CUDA_ERROR_INVALID_DEVICE "
        "(device specified is not a valid CUDA device)]."));
    EXPECT_TRUE(log.contains("[NvCUvidMgr      ] [0] Fake GPU A, 2048.00 MB, capability 7.5, tcc [0]."));
    EXPECT_TRUE(log.contains("[NvCUvidMgr      ] [3] Fake GPU D, 1024.00 MB, capability 7.5, tcc [1]."));
}

TEST_F(ManagerTest, DevicesOnOneAdapterShareOneContextAndOneLock) {
    NRef<NVidiaCUvidManager> manager = nnew<NVidiaCUvidManager>();
    ASSERT_TRUE(manager->isAvailable());
    NComPtr<MD3D11Device> first = makeDevice(), second = makeDevice();
    ASSERT_TRUE(first && second);
    CUcontext context = manager->contextForDevice(first.get());
    ASSERT_NE(context, nullptr);
    EXPECT_EQ(manager->contextForDevice(second.get()), context);
    EXPECT_EQ(nvfake::record().calls["cuD3D11CtxCreate_v2"], 1);
    EXPECT_EQ(nvfake::record().contextDepth, 0) << "every push has its pop, creation's included";

    CUvideoctxlock lock = manager->lockForContext(context);
    ASSERT_NE(lock, nullptr);
    EXPECT_EQ(manager->lockForContext(context), lock);
    EXPECT_EQ(nvfake::record().calls["cuvidCtxLockCreate"], 1);
    EXPECT_EQ(manager->lockForContext(reinterpret_cast<CUcontext>(&lock)), nullptr)
        << "not one of its contexts";

    manager = nullptr;  // cleans its contexts and locks
    EXPECT_EQ(nvfake::record().contextsAlive, 0);
    EXPECT_EQ(nvfake::record().locksAlive, 0);
}

TEST_F(ManagerTest, AnAdapterOfNoListedDeviceGetsNoContext) {
    nvfake::script().adapterDevice = 7;
    NRef<NVidiaCUvidManager> manager = nnew<NVidiaCUvidManager>();
    NComPtr<MD3D11Device> device = makeDevice();
    EXPECT_EQ(manager->contextForDevice(device.get()), nullptr);
    EXPECT_TRUE(log.contains("[NvCUvidMgr      ] failed to find info about device with handle [7]."));
}

TEST_F(ManagerTest, AContextThatFailsItsCheckOnReuseIsReplaced) {
    NRef<NVidiaCUvidManager> manager = nnew<NVidiaCUvidManager>();
    NComPtr<MD3D11Device> device = makeDevice();
    CUcontext first = manager->contextForDevice(device.get());
    ASSERT_NE(first, nullptr);
    ASSERT_NE(manager->lockForContext(first), nullptr);
    nvfake::script().memGetInfoFailures = 1;
    CUcontext second = manager->contextForDevice(device.get());
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(nvfake::record().calls["cuD3D11CtxCreate_v2"], 2);
    EXPECT_EQ(nvfake::record().contextsAlive, 1) << "the dead one was destroyed";
    EXPECT_EQ(nvfake::record().locksAlive, 0) << "with its lock";
    EXPECT_EQ(nvfake::record().contextDepth, 0);
    EXPECT_TRUE(log.mentions(
        "failed to check available context with result [709, CUDA_ERROR_CONTEXT_IS_DESTROYED]."));
}

TEST_F(ManagerTest, CapabilitiesAreAskedOncePerGPU) {
    for (bool supported : {true, false}) {
        SCOPED_TRACE(supported ? "supported" : "not supported");
        nvfake::reset();
        nvfake::script().capsSupported = supported;
        nvfake::install();
        log.clear();
        NRef<NVidiaCUvidManager> manager = nnew<NVidiaCUvidManager>();
        NComPtr<MD3D11Device> device = makeDevice();
        CUcontext context = manager->contextForDevice(device.get());
        ASSERT_NE(context, nullptr);
        NVidiaH264DecoderCaps caps;
        EXPECT_EQ(manager->decoderCapabilities(context, &caps).code(), supported ? 0 : -1);
        NVidiaH264DecoderCaps again;
        EXPECT_EQ(manager->decoderCapabilities(context, &again).code(), 0) << "from the cache";
        EXPECT_EQ(nvfake::record().calls["cuvidGetDecoderCaps"], 1);
        EXPECT_TRUE(again.known);
        EXPECT_EQ(again.supported, supported);
        if (supported) {
            EXPECT_EQ(again.maxWidth, 4096u);
            EXPECT_EQ(again.maxMacroblocks, 65536u);
            EXPECT_TRUE(
                log.contains("[NvCUvidMgr      ] decoder capabilities for [Fake GPU A]: min [48x16], max "
                             "[4096x4096], max macroblocks [65536]."))
                << log.text();
        } else {
            EXPECT_TRUE(log.contains("[NvCUvidMgr      ] decoding is not supported for [Fake GPU A]."));
        }
        EXPECT_EQ(nvfake::record().contextDepth, 0);
        EXPECT_EQ(manager->decoderCapabilities(nullptr, &caps).code(), -1);
    }
}

TEST_F(ManagerTest, WithoutTheCapabilityQueryOrWhenItFailsThereAreNoCapabilities) {
    for (int failure : {0, 1}) {
        nvfake::reset();
        if (failure)
            nvfake::script().capsResult = 2;
        else
            nvfake::script().missingCuvid = {"cuvidGetDecoderCaps"};
        nvfake::install();
        NRef<NVidiaCUvidManager> manager = nnew<NVidiaCUvidManager>();
        ASSERT_TRUE(manager->isAvailable());
        NComPtr<MD3D11Device> device = makeDevice();
        CUcontext context = manager->contextForDevice(device.get());
        NVidiaH264DecoderCaps caps;
        EXPECT_EQ(manager->decoderCapabilities(context, &caps).code(), -1);
        EXPECT_FALSE(caps.known);
        EXPECT_EQ(nvfake::record().contextDepth, 0);
    }
}

}  // namespace
}  // namespace nvtest
