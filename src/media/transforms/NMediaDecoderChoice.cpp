#include "media/transforms/NMediaDecoderChoice.h"

#include "foundation/NClassFactory.h"
#include "media/transforms/NMediaTransform.h"
#include "media/types/NMediaType.h"

namespace {

bool isHardware(NMediaTransform* decoder) {
    MHardwareCodecParams* params = ncast<MHardwareCodecParams>(decoder);
    return params && params->isHardware();
}

// A hardware decoder whose kind of hardware decoding is disabled.
bool isExcluded(NMediaTransform* decoder, const NVideoDecoderChoiceOptions& options) {
    if (!isHardware(decoder)) return false;
    return (options.h264HardwareDisabled && ncast<MH264DecoderParams>(decoder)) ||
           (options.hevcHardwareDisabled && ncast<MHEVCDecoderParams>(decoder));
}

}  // namespace

NMediaDecoderCreator nmediaFactoryCreator(const char* interfaceName) {
    return [interfaceName](int64_t position) {
        return NClassFactory::shared()->createObject(kNClassFactoryName, interfaceName, position);
    };
}

NResult nmediaChooseVideoDecoder(NMediaType* type, const NVideoDecoderChoiceOptions& options,
                                 const NMediaDecoderCreator& creator, NRef<NMediaTransform>* decoder) {
    if (!type || !options.videoOutput || !decoder) return NResultInvalidArguments;
    *decoder = nullptr;
    if (options.videoOutput->setSourceType(type) == NResultOK) return NResultOK;

    NRef<NMediaTransform> hardware, software;
    for (int64_t position = 0;; ++position) {
        NRef<NObject> made = creator(position);
        if (!made) break;
        NRef<NMediaTransform> candidate(ncast<NMediaTransform>(made.get()));
        if (!candidate || isExcluded(candidate.get(), options)) continue;
        if (MVideoAdapter* adapter = ncast<MVideoAdapter>(candidate.get())) {
            if (adapter->setVideoAdapterContext(options.adapterContext) != NResultOK) continue;
        }
        if (candidate->setSourceType(type) != NResultOK) continue;
        (isHardware(candidate.get()) ? hardware : software) = candidate;
    }
    NRef<NMediaTransform> chosen = hardware ? hardware : software;
    if (!chosen) return NResultNotFound;

    NRef<NMediaType> output = chosen->outputType();
    NResult result = options.videoOutput->setSourceType(output.get());
    if (result != NResultOK) return result < 0 ? result : NResultFail;
    NRef<NMediaType> planar = NMediaType::videoTypeWithFormat(kNMediaFormatYV12);
    (void)chosen->setOutputType(planar.get());  // a decoder that makes only its own format keeps it
    *decoder = std::move(chosen);
    return NResultOK;
}

NRef<NMediaTransform> nmediaChooseAudioDecoder(NMediaType* type, const NMediaDecoderCreator& creator) {
    if (!type) return nullptr;
    for (int64_t position = 0;; ++position) {
        NRef<NObject> made = creator(position);
        if (!made) return nullptr;
        NRef<NMediaTransform> candidate(ncast<NMediaTransform>(made.get()));
        if (candidate && candidate->setSourceType(type) >= 0) return candidate;
    }
}
