// The CUDA and NVCUVID loaders over the fake driver libraries: which functions a driver of each
// version must export, the "_v2" entry points in the plain names' places, the optional decoder
// capability query, and the names of CUDA results.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "NvidiaTestSupport.h"
#include "media/hardware/NCudaLoader.h"

namespace nvtest {
namespace {

using LoaderTest = NvidiaTest;

struct DriverCase {
    const char* what;
    int driverVersion;  // 0: the driver does not export cuDriverGetVersion
    int32_t apiVersion;
    std::set<std::string> missing;
    int32_t expected;
    const char* logLine;  // a whole line the loader logs, or null
};

const DriverCase kDriverCases[] = {
    {"a current driver", 11040, 4000, {}, 0, nullptr},
    {"no version query: the optional groups are skipped as for 1.0",
     0,
     4000,
     {"cuModuleLoadDataEx", "cuMemHostGetFlags", "cuGetExportTable", "cuCtxSetLimit", "cuLaunchKernel"},
     0,
     "[dynlink_cuda    ] failed to find function [cuDriverGetVersion] in [nvcuda.dll]."},
    {"3.0 resolves the graphics group only", 3000, 4000, {"cuCtxSetLimit", "cuLaunchKernel"}, 0, nullptr},
    {"3.0 needs the graphics group",
     3000,
     4000,
     {"cuGetExportTable"},
     999,
     "[dynlink_cuda    ] failed to find function [cuGetExportTable] in [nvcuda.dll]."},
    {"2.009 has no module group", 2009, 4000, {"cuModuleLoadDataEx"}, 0, nullptr},
    {"2.010 has", 2010, 4000, {"cuModuleLoadDataEx"}, 999, nullptr},
    {"2.029 has no host flags", 2029, 4000, {"cuMemHostGetFlags"}, 0, nullptr},
    {"API 4.0 takes the versioned memory functions",
     11040,
     4000,
     {"cuMemcpy2D_v2"},
     999,
     "[dynlink_cuda    ] failed to find function [cuMemcpy2D_v2] in [nvcuda.dll]."},
    {"API 3.010 takes the plain ones", 11040, 3010, {"cuMemcpy2D_v2", "cuCtxDestroy_v2"}, 0, nullptr},
    {"API 3.010 needs the plain ones", 11040, 3010, {"cuMemcpy2D"}, 999, nullptr},
    {"API 4.0 needs the versioned context functions", 11040, 4000, {"cuCtxPushCurrent_v2"}, 999, nullptr},
    {"the mapped pointer follows the API version",
     11040,
     4000,
     {"cuGraphicsResourceGetMappedPointer"},
     0,
     nullptr},
    {"a missing base function", 11040, 4000, {"cuStreamQuery"}, 999, nullptr},
    {"no Direct3D 11 interop",
     11040,
     4000,
     {"cuD3D11CtxCreate_v2"},
     101,
     "[dynlink_cuda    ] failed to find function [cuD3D11CtxCreate_v2] in [nvcuda.dll]."},
    {"the interop is needed at any API version",
     11040,
     2000,
     {"cuGraphicsD3D11RegisterResource"},
     101,
     nullptr},
};

TEST_F(LoaderTest, TheDriverMustExportWhatItsVersionOffers) {
    for (const DriverCase& c : kDriverCases) {
        SCOPED_TRACE(c.what);
        nvfake::reset();
        nvfake::script().missingCuda = c.missing;
        if (c.driverVersion == 0)
            nvfake::script().missingCuda.insert("cuDriverGetVersion");
        else
            nvfake::script().driverVersion = c.driverVersion;
        nvfake::install();
        log.clear();
        NRef<NObject> module;
        EXPECT_EQ(ncudaLoadDriver(0, c.apiVersion, &module), c.expected);
        EXPECT_TRUE(module) << "the library goes to the caller";
        EXPECT_EQ(ncuda().driverVersion, c.driverVersion ? c.driverVersion : 1000);
        if (c.logLine) {
            EXPECT_TRUE(log.contains(c.logLine)) << log.text();
        }
    }
}

TEST_F(LoaderTest, WithoutTheLibraryTheLoadersAnswerUnknownError) {
    nvfake::script().cudaPresent = false;
    nvfake::script().cuvidPresent = false;
    nvfake::install();
    NRef<NObject> module;
    EXPECT_EQ(ncudaLoadDriver(0, 4000, &module), 999);
    EXPECT_FALSE(module);
    EXPECT_TRUE(log.contains("[dynlink_cuda    ] failed to load library [nvcuda.dll].")) << log.text();
    EXPECT_EQ(ncuvidLoad(), 999);
    EXPECT_TRUE(log.contains("[dynlink_nvcuvid ] failed to load library [nvcuvid.dll].")) << log.text();
}

TEST_F(LoaderTest, TheDriversOwnFailuresAreAnswered) {
    NRef<NObject> module;
    nvfake::script().initResult = 100;
    EXPECT_EQ(ncudaLoadDriver(0, 4000, &module), 100);
    nvfake::script().initResult = 0;
    nvfake::script().driverVersionResult = 3;
    EXPECT_EQ(ncudaLoadDriver(0, 4000, &module), 3);
}

TEST_F(LoaderTest, VersionedEntryPointsTakeThePlainNamesPlaces) {
    NRef<NObject> module;
    ASSERT_EQ(ncudaLoadDriver(0, 4000, &module), 0);
    ASSERT_TRUE(ncuda().cuCtxPushCurrent && ncuda().cuCtxPopCurrent);
    // No context of the fake is current: both calls fail, but each reaches its entry point.
    (void)ncuda().cuCtxPushCurrent(nullptr);
    CUcontext popped = nullptr;
    (void)ncuda().cuCtxPopCurrent(&popped);
    EXPECT_EQ(nvfake::record().calls["cuCtxPushCurrent_v2"], 1);
    EXPECT_EQ(nvfake::record().calls["cuCtxPopCurrent_v2"], 1);
    EXPECT_EQ(nvfake::record().calls["cuCtxPushCurrent"], 0);

    ASSERT_EQ(ncudaLoadDriver(0, 3010, &module), 0);  // a later load overwrites the table
    (void)ncuda().cuCtxPushCurrent(nullptr);
    EXPECT_EQ(nvfake::record().calls["cuCtxPushCurrent"], 1);
}

TEST_F(LoaderTest, TheInteropIsOnlyLoadedFromApiVersionThreeThousand) {
    NRef<NObject> module;
    ASSERT_EQ(ncudaLoadDriver(0, 4000, &module), 0);
    nvfake::script().missingCuda = {"cuD3D11GetDevice"};
    nvfake::install();
    NRef<NObject> without;
    (void)ncudaLoadDriver(0, 4000, &without);  // 101: the interop is missing
    EXPECT_EQ(ncudaLoadD3D11Interop(2999, without.get()), 0);
    EXPECT_EQ(ncudaLoadD3D11Interop(3000, without.get()), 999);
}

struct CuvidCase {
    const char* missing;
    int32_t expected;
    const char* logLine;
};

TEST_F(LoaderTest, OnlyTheCapabilityQueryIsOptionalInTheDecoderLibrary) {
    const CuvidCase cases[] = {
        {nullptr, 0, nullptr},
        {"cuvidGetDecoderCaps", 0,
         "[dynlink_nvcuvid ] failed to find function [cuvidGetDecoderCaps] in [nvcuvid.dll], required [0]."},
        {"cuvidCtxUnlock", 999,
         "[dynlink_nvcuvid ] failed to find function [cuvidCtxUnlock] in [nvcuvid.dll], required [1]."},
        {"cuvidCreateVideoSourceW", 999, nullptr},
    };
    for (const CuvidCase& c : cases) {
        SCOPED_TRACE(c.missing ? c.missing : "nothing missing");
        nvfake::reset();
        if (c.missing) nvfake::script().missingCuvid = {c.missing};
        nvfake::install();
        log.clear();
        EXPECT_EQ(ncuvidLoad(), c.expected);
        if (c.logLine) {
            EXPECT_TRUE(log.contains(c.logLine)) << log.text();
        }
        if (c.expected == 0) {
            EXPECT_EQ(ncuda().cuvidGetDecoderCaps == nullptr, c.missing != nullptr);
            EXPECT_TRUE(ncuda().cuvidMapVideoFrame64 && ncuda().cuvidCtxUnlock);
        }
    }
}

TEST(CudaResultNames, KnownCodesHaveTheirNamesOthersAreNotFound) {
    const struct {
        int32_t code;
        const char* name;
    } cases[] = {
        {0, "CUDA_SUCCESS"},
        {100, "CUDA_ERROR_NO_DEVICE (no CUDA-capable devices were detected)"},
        {101, "CUDA_ERROR_INVALID_DEVICE (device specified is not a valid CUDA device)"},
        {216, "CUDA_ERROR_CONTEXT_ALREADY_IN_USE"},
        {700, "CUDA_ERROR_LAUNCH_FAILED"},
        {719, "CUDA_ERROR_LAUNCH_FAILED"},
        {999, "CUDA_ERROR_UNKNOWN"},
        {12345, "CUDA_ERROR not found!"},
        {-1, "CUDA_ERROR not found!"},
        {203, "CUDA_ERROR not found!"},
    };
    for (const auto& c : cases) EXPECT_STREQ(cudaResultName(c.code), c.name) << c.code;
}

}  // namespace
}  // namespace nvtest
