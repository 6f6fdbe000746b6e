// The H.264 encoder on Intel graphics, through the Intel Media SDK dispatcher: the set-up of an
// encoding session for NV12 input (session, Direct3D 11 device, frame allocator, encoding parameters,
// input surfaces, bitstream size and the sequence and picture parameter sets of its output type).
//
// The encoding path itself does not exist yet: a written sample takes a free input surface, locks and
// unlocks it, and answers NResultNotImplemented; nothing is encoded and no output sample is queued.
// The class is therefore registered nowhere and made by nobody but its tests.
//
// Threads: one thread at a time; no lock.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "foundation/core/NObject.h"
#include "media/hardware/NMfxD3D11Device.h"
#include "media/hardware/NMfxDispatcher.h"
#include "media/hardware/NMfxFrameAllocator.h"
#include "media/transforms/NMediaTransform.h"

class NData;
class NMutableMediaType;

// What an H.264 encoder answers about its limits and takes as its profile and level.
class MH264EncoderParams : public virtual MObject {
    N_INTERFACE(MH264EncoderParams)
public:
    virtual NResult maxResolution(int64_t* width, int64_t* height) = 0;
    // The profile setting (1 Baseline, 2 Main, 3 Extended, 4 High) and the SDK's level code.
    virtual NResult profileLevel(int32_t* profile, int32_t* level) = 0;
    virtual NResult setProfileLevel(int32_t profile, int32_t level) = 0;
};

// An encoder's quality control.
class MEncoderQualityControl : public virtual MObject {
    N_INTERFACE(MEncoderQualityControl)
public:
    virtual double qualityLevel() = 0;
    virtual NResult setQualityLevel(double quality) = 0;
};

struct NIntelH264FrameRate {
    uint32_t numerator;
    uint32_t denominator;
};

class NIntelH264Encoder : public NMediaTransform, public MH264EncoderParams, public MEncoderQualityControl {
    N_OBJECT(NIntelH264Encoder)
public:
    NIntelH264Encoder();

    void* cast(const char* token) override;

    NResult setSourceType(NMediaType* type) override;
    // NResultNotImplemented once an input surface was locked and unlocked; its failure otherwise.
    NResult writeSample(NMediaSample* sample, uint32_t options) override;
    NRef<NMediaSample> readSample() override { return nullptr; }
    NRef<NArray> outputTypes() override;
    NRef<NMediaType> outputType() override;
    NResult setOutputType(NMediaType* type) override;

    NResult maxResolution(int64_t* width, int64_t* height) override;
    NResult profileLevel(int32_t* profile, int32_t* level) override;
    NResult setProfileLevel(int32_t profile, int32_t level) override;
    double qualityLevel() override { return 0.0; }
    NResult setQualityLevel(double) override { return NResultNotImplemented; }

    // The encoding parameters' codes.
    static uint16_t profileCode(int32_t profile);
    static uint16_t levelCode(int32_t level);
    static uint16_t qualityToICQ(double quality);
    static NIntelH264FrameRate frameRateFraction(double rate);

    // ---- for tests ----
    using DeviceMaker = std::unique_ptr<MFXHWDevice> (*)();
    void setDeviceMakerForTesting(DeviceMaker maker) { deviceMaker_ = maker; }
    void setClockForTesting(NMfxClock* clock) { clock_ = clock; }
    void setFrameTypesForTesting(bool useBFrames, bool usePFrames) {
        useBFrames_ = useBFrames;
        usePFrames_ = usePFrames;
    }
    const mfxVideoParam& videoParamsForTesting() const { return videoParams_; }
    uint16_t bufferSizeKBForTesting() const { return bufferSizeKB_; }
    const std::vector<mfxFrameSurface1>& surfacesForTesting() const { return surfaces_; }

protected:
    ~NIntelH264Encoder() override;

private:
    NResult initSession();
    NResult createHWDevice();
    NResult createAllocator();
    void initParams();
    NResult reset();
    void deleteFrames();
    NResult allocFrames();
    NResult updateBitstreamSize();
    NRef<NData> parameterSets();
    NResult processSample(NMediaSample* sample);
    mfxFrameSurface1* freeSurface();

    NRef<NMutableMediaType> outputType_;
    int32_t outputFormat_;
    uint16_t width_ = 0;
    uint16_t height_ = 0;
    int32_t profile_ = 1;
    int32_t level_ = 40;
    double quality_ = 0.5;
    bool useBFrames_ = false;
    bool usePFrames_ = true;
    uint16_t bufferSizeKB_ = 0;
    std::unique_ptr<MFXHWDevice> device_;
    MFXVideoSession m_mfxSession;
    std::unique_ptr<MFXD3D11FrameAllocator> m_allocator;
    std::unique_ptr<MFXD3D11AllocatorParams> allocatorParams_;
    std::unique_ptr<MFXVideoENCODE> m_encoder;
    mfxVideoParam videoParams_{};
    std::vector<mfxFrameSurface1> surfaces_;
    mfxFrameAllocResponse response_{};
    DeviceMaker deviceMaker_;
    NMfxClock* clock_;
};
