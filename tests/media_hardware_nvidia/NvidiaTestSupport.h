// What the NVIDIA decoding tests share: the private X display and GUI application the Direct3D 11
// stand-in draws on (llvmpipe), a fixture that installs the scripted fake of the driver's libraries
// (FakeNvidiaDriver.h) around each test, Direct3D 11 devices made as the renderer makes its own, H.264
// media types and samples, and the read-back of a texture through a staging copy.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "FakeNvidiaDriver.h"
#include "foundation/core/NObject.h"
#include "media/samples/NMediaSample.h"
#include "media/types/NMediaType.h"
#include "platform/direct3d/ND3D11Api.h"
#include "support/LogCapture.h"

namespace nvtest {

// Installs the fake (a working one-GPU machine unless a test changes the script and installs again)
// and removes it afterwards. Objects over the fake must be gone before the test ends.
class NvidiaTest : public testing::Test {
protected:
    void SetUp() override {
        nvfake::reset();
        nvfake::install();
    }
    void TearDown() override { nvfake::uninstall(); }

    LogCapture log;
};

// A device of the stand-in on its default adapter, as a view makes it.
NComPtr<MD3D11Device> makeDevice();

// An H.264 type with length-prefixed samples (410) and an avcC record holding the parameter sets, or
// without one; or an Annex B type (400) with the sets after start codes.
NRef<NMediaType> avccType(int64_t width, int64_t height, bool withRecord = true);
NRef<NMediaType> annexBType(int64_t width, int64_t height);
// The parameter sets of both types, in Annex B form.
std::vector<uint8_t> parameterSetsAnnexB();

// A sample of the bytes; `time` below 0 makes one without time.
NRef<NMediaSample> sampleWith(const std::vector<uint8_t>& bytes, double time = -1.0, uint64_t flags = 0);
// One access unit of length-prefixed NAL units of these sizes (the bytes after each prefix count up).
std::vector<uint8_t> lengthPrefixed(const std::vector<uint32_t>& unitSizes);

// The texels of an 8-bit single-channel texture, rows of its width, top row first; empty on failure.
std::vector<uint8_t> readBack(MD3D11Device* device, MD3D11Texture2D* texture);

}  // namespace nvtest
