// Media transforms: the shape of every decoder, encoder, converter and media sink.
//
// A transform accepts an input media type and input samples on one side (MMediaDest) and gives out
// output samples of an output type on the other (MMediaSourcePull). Its driver calls, per input
// sample on one thread: writeSample, then readSample until it answers null, handing each output
// sample to the next stage; a transform may give zero, one or several samples per input and keeps
// them in a first-in first-out queue in between, each with the time of the input it came from. A new
// stream type makes the driver choose new transforms; codecs that cannot change the type in flight
// refuse it.
//
// Decoders are created through the class factory by interface name ("NVideoDecoder",
// "NAudioDecoder"; encoders answer "NVideoEncoder" or "NAudioEncoder" by cast) and are tried one
// after the other against the stream's type. Hardware decoders add the optional protocols below,
// found by cast. Operations a transform does not provide answer NResultNotImplemented; a refused
// type answers NResultFail.
#pragma once

#include <cstdint>

#include "foundation/core/NObject.h"
#include "foundation/core/NResult.h"

class NArray;
class NMediaSample;
class NMediaType;
class NString;

// Interface names under which encoders answer cast (they have no class of their own).
inline constexpr char kNVideoEncoderInterface[] = "NVideoEncoder";
inline constexpr char kNAudioEncoderInterface[] = "NAudioEncoder";

// Something that receives samples.
class MMediaDest : public virtual MObject {
    N_INTERFACE(MMediaDest)
public:
    // 0 when the receiver accepts the type and has prepared itself for it; negative (as a rule
    // NResultFail) when it refuses.
    virtual NResult setSourceType(NMediaType* type) = 0;
    // 0 when the sample was consumed, negative on failure. Every caller passes options 0.
    virtual NResult writeSample(NMediaSample* sample, uint32_t options) = 0;

    NResult setInputType(NMediaType* type) { return setSourceType(type); }
};

// Something from which samples are pulled.
class MMediaSourcePull : public virtual MObject {
    N_INTERFACE(MMediaSourcePull)
public:
    // The oldest output sample not yet read, removed from the transform; null when there is none.
    virtual NRef<NMediaSample> readSample() = 0;
    // The media types the transform can produce for the current input (NMediaType elements).
    virtual NRef<NArray> outputTypes() = 0;
    // The current output type; null before a source type was accepted.
    virtual NRef<NMediaType> outputType() = 0;
    // 0 when the transform will produce that type; NResultFail or NResultNotImplemented when not.
    virtual NResult setOutputType(NMediaType* type) = 0;

    NRef<NMediaSample> pullSample();
    NRef<NMediaType> currentOutputType();
};

class NMediaTransform : public NObject, public MMediaDest, public MMediaSourcePull {
    N_OBJECT(NMediaTransform)
public:
    void* cast(const char* token) override;

    // NResultNotImplemented unless a codec answers it.
    virtual NResult status();
    // A short name of the codec ("OpenH264", "opus", ...); null in the base.
    virtual NRef<NString> codecName();
    NRef<NString> name();

    // The base refuses every type and sample and produces nothing.
    NResult setSourceType(NMediaType* type) override;
    NResult writeSample(NMediaSample* sample, uint32_t options) override;
    NRef<NMediaSample> readSample() override;
    NRef<NArray> outputTypes() override;
    NRef<NMediaType> outputType() override;
    NResult setOutputType(NMediaType* type) override;

protected:
    NMediaTransform() = default;
    ~NMediaTransform() override = default;
};

// The interface name of video decoders.
class NVideoDecoder : public NMediaTransform {
    N_OBJECT(NVideoDecoder)
public:
    void* cast(const char* token) override;
    // True for a decoder that decodes on the processor into system memory.
    virtual bool isSoftwareDecoder();

protected:
    NVideoDecoder() = default;
    ~NVideoDecoder() override = default;
};

// The interface name of audio decoders.
class NAudioDecoder : public NMediaTransform {
    N_OBJECT(NAudioDecoder)
public:
    void* cast(const char* token) override;

protected:
    NAudioDecoder() = default;
    ~NAudioDecoder() override = default;
};

// ---- optional decoder protocols ----

class MH264DecoderParams : public virtual MObject {
    N_INTERFACE(MH264DecoderParams)
public:
    // The profile and level the decoder handles.
    virtual NResult profileLevel(int32_t* profile, int32_t* level) = 0;
    // The largest picture the decoder handles.
    virtual NResult maxResolution(int64_t* width, int64_t* height) = 0;
    // The largest frame in macroblocks; the caller prefers the decoder with the largest figure.
    virtual NResult maxMacroblocks(int64_t* capacity) = 0;
};

class MHEVCDecoderParams : public virtual MObject {
    N_INTERFACE(MHEVCDecoderParams)
public:
    virtual bool isHEVCAvailable() = 0;
    virtual NResult profileLevel(int32_t* profile, int32_t* level) = 0;
    virtual NResult maxResolution(int64_t* width, int64_t* height) = 0;
    virtual NResult maxMacroblocks(int64_t* capacity) = 0;
};

class MVideoAdapter : public virtual MObject {
    N_INTERFACE(MVideoAdapter)
public:
    // Takes the renderer's video adapter context and keeps its device; NResultFail when the object is
    // null or of another kind.
    virtual NResult setVideoAdapterContext(NObject* context) = 0;
};

class MHardwareCodecParams : public virtual MObject {
    N_INTERFACE(MHardwareCodecParams)
public:
    // True when the codec runs on graphics hardware.
    virtual bool isHardware() = 0;
    // The two queries nothing relies on (the hardware codecs answer NResultNotImplemented) and the
    // last flag (they answer true).
    virtual NResult hardwareQuery1() = 0;
    virtual NResult hardwareQuery2() = 0;
    virtual bool hardwareFlag() = 0;
};
