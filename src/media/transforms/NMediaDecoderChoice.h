// Choosing decoders for a stream's media type, the way every decoder must expect to be chosen.
//
// Video: the renderer's video output is offered the stream's type itself first; when it accepts, no
// decoder is used. Otherwise every implementation of the "NVideoDecoder" chain is created in chain
// order; a hardware decoder (MHardwareCodecParams true) is skipped when its kind of hardware decoding
// is disabled (an H.264 decoder, MH264DecoderParams, or an HEVC decoder, MHEVCDecoderParams); a
// decoder with MVideoAdapter is given the adapter context first and dropped when it refuses it; then
// the decoder is offered the type. Every acceptance makes a candidate, hardware and others apart, a
// later one replacing an earlier one of the same kind; the hardware candidate wins. Its output type
// is offered to the video output (a refusal fails the stream), and it is asked for planar 4:2:0
// output, whose answer is not relied on.
//
// Audio: the first implementation of the "NAudioDecoder" chain that accepts the type.
//
// The candidates come from a creator (by chain position, null past the end); the default creator
// asks the class factory.
#pragma once

#include <cstdint>
#include <functional>

#include "foundation/core/NObject.h"
#include "foundation/core/NResult.h"

class MMediaDest;
class NMediaTransform;
class NMediaType;

using NMediaDecoderCreator = std::function<NRef<NObject>(int64_t position)>;

struct NVideoDecoderChoiceOptions {
    MMediaDest* videoOutput = nullptr;  // the renderer's video output (required)
    NObject* adapterContext = nullptr;  // given to decoders that take a video adapter
    bool h264HardwareDisabled = false;
    bool hevcHardwareDisabled = false;
};

// The class factory's implementations of the interface, by chain position.
NMediaDecoderCreator nmediaFactoryCreator(const char* interfaceName);

// 0 with the decoder in `decoder`, or 0 with no decoder when the video output took the type itself;
// NResultNotFound when no decoder accepts the type (the caller may try its own screen decoders); the
// video output's status when it refuses the decoder's output type; NResultInvalidArguments without a
// type or a video output.
NResult nmediaChooseVideoDecoder(NMediaType* type, const NVideoDecoderChoiceOptions& options,
                                 const NMediaDecoderCreator& creator, NRef<NMediaTransform>* decoder);

// The first audio decoder that accepts the type, or null.
NRef<NMediaTransform> nmediaChooseAudioDecoder(NMediaType* type, const NMediaDecoderCreator& creator);
