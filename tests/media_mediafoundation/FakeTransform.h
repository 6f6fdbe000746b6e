// A scripted transform registered in place of the AAC decoder's class for the tests of paths the real
// transform does not take on its own: output held back, several streams, available types of other
// subtypes, codec settings. It records what it was given.
#pragma once

#include <vector>

#include "platform/mediafoundation/NMediaFoundationSystem.h"

namespace faketransform {

struct Script {
    std::vector<NComGUID> outputSubtypes{kNMFAudioFormatPCM};  // available output types, in order
    uint32_t inputStreams = 1, outputStreams = 1;
    int32_t withheldOutputs = 0;  // ProcessOutput answers "need more input" this many times first
    int32_t partsPerFrame = 1;    // output samples per input sample (all but the last "incomplete")
    bool codecAPI = false;        // transforms made from now on answer codec settings (supporting none)
    // Recorded.
    std::vector<uint32_t> discontinuities;  // per input sample: the discontinuity attribute (0 when absent)
    std::vector<int64_t> inputTimes;
    int32_t releasedOutputTypes = 0;
};

class Transform final : public NComObject<MMFTransform, MMFCodecAPI> {
public:
    explicit Transform(Script* script) : script_(script), codecAPI_(script->codecAPI) {}

    NComResult getStreamCount(uint32_t* inputs, uint32_t* outputs) override {
        *inputs = script_->inputStreams;
        *outputs = script_->outputStreams;
        return kNComOK;
    }
    NComResult getAttributes(MMFAttributes** attributes) override {
        *attributes = nmediaFoundationNewMediaType();
        return kNComOK;
    }
    NComResult getInputAvailableType(uint32_t, uint32_t index, MMFMediaType** type) override {
        return index == 0 ? makeType(kNMFAudioFormatAAC, type) : kNMFNoMoreTypes;
    }
    NComResult getOutputAvailableType(uint32_t, uint32_t index, MMFMediaType** type) override {
        if (index >= script_->outputSubtypes.size()) return kNMFNoMoreTypes;
        return makeType(script_->outputSubtypes[index], type);
    }
    NComResult setInputType(uint32_t, MMFMediaType*, uint32_t) override { return kNComOK; }
    NComResult setOutputType(uint32_t, MMFMediaType*, uint32_t) override { return kNComOK; }
    NComResult getOutputStreamInfo(uint32_t, NMFOutputStreamInfo* info) override {
        info->flags = 0;
        info->size = 64;
        info->alignment = 16;
        return kNComOK;
    }
    NComResult processInput(uint32_t, MMFSample* sample, uint32_t) override {
        uint32_t discontinuity = 0;
        (void)sample->getUINT32(kNMFSampleDiscontinuity, &discontinuity);
        script_->discontinuities.push_back(discontinuity);
        int64_t time = -1;
        (void)sample->getSampleTime(&time);
        script_->inputTimes.push_back(time);
        pendingParts_ = script_->partsPerFrame;
        return kNComOK;
    }
    NComResult processOutput(uint32_t, uint32_t, NMFOutputDataBuffer* buffers, uint32_t*) override {
        if (script_->withheldOutputs > 0) {
            --script_->withheldOutputs;
            pendingParts_ = 0;
        }
        if (pendingParts_ == 0) return kNMFNeedMoreInput;
        --pendingParts_;
        NComPtr<MMFMediaBuffer> buffer;
        (void)buffers->sample->getBufferByIndex(0, buffer.put());
        (void)buffer->setCurrentLength(4);
        (void)buffers->sample->setSampleTime(script_->inputTimes.back());
        buffers->status = pendingParts_ > 0 ? kNMFOutputDataBufferIncomplete : 0;
        return kNComOK;
    }
    NComResult isSupported(const NComGUID&) override { return kNComFalse; }
    NComResult getValue(const NComGUID&, NComPropVariant*) override { return kNComNotImplemented; }
    NComResult setValue(const NComGUID&, const NComPropVariant*) override { return kNComNotImplemented; }

protected:
    void* interfaceFor(const NComGUID& iid) override {
        if (iid == MComUnknown::kIID || iid == MMFTransform::kIID) return static_cast<MMFTransform*>(this);
        if (iid == MMFCodecAPI::kIID && codecAPI_) return static_cast<MMFCodecAPI*>(this);
        return nullptr;
    }

private:
    NComResult makeType(const NComGUID& subtype, MMFMediaType** type) {
        *type = nmediaFoundationNewMediaType();
        (void)(*type)->setGUID(kNMFMajorType, kNMFMediaTypeAudio);
        (void)(*type)->setGUID(kNMFSubtype, subtype);
        return kNComOK;
    }

    Script* script_;
    bool codecAPI_;
    int32_t pendingParts_ = 0;
};

// The script the registered class's instances follow.
inline Script*& currentScript() {
    static Script* script = nullptr;
    return script;
}

inline NComResult create(const NComGUID& iid, void** out) {
    auto* transform = new Transform(currentScript());
    NComResult result = transform->queryInterface(iid, out);
    transform->release();
    return result;
}

// Registers the fake under the AAC decoder's class for its lifetime, then the real one again.
class Registration {
public:
    explicit Registration(Script* script) {
        currentScript() = script;
        ncomRegisterClass(kNMFClassAACDecoder, &create);
    }
    ~Registration() {
        ncomRegisterClass(kNMFClassAACDecoder, &nmediaFoundationCreateAACDecoder);
        currentScript() = nullptr;
    }
    Registration(const Registration&) = delete;
    Registration& operator=(const Registration&) = delete;
};

}  // namespace faketransform
