// The SOUND channel client over a hostile channel stream: server formats of any kind offered to the
// decoders, the PCM converter and the audio output (the in-process null device), samples of any size,
// type and format index, training and errors. The first byte holds flags (bit 0: the client records
// its own formats, bit 1: the play rate is 2/1, muting it); the rest is the channel's byte stream,
// delivered in pieces of a length the second byte picks. The client must take everything without
// crashing, decode what it was given, and be stopped with its feeder gone.
#include <memory>

#include "FuzzSupport.h"
#include "foundation/NLogger.h"
#include "foundation/NStartup.h"
#include "foundation/thread/NThread.h"
#include "media/audio/AudioOutStartup.h"
#include "media/codecs/CodecsStartup.h"
#include "media/mediafoundation/MFStartup.h"
#include "platform/coreaudio/NCoreAudioSystem.h"
#include "platform/coreaudio/NNullAudioBackend.h"
#include "qdp/QDPStartup.h"
#include "qdp/channels/QDPSoundClient.h"

namespace {

constexpr uint8_t kRecordOwnFormats = 1;
constexpr uint8_t kDoubleRate = 2;
constexpr int32_t kDecodeWaits = 2000;  // 1 ms each: the feeder decodes what it was given meanwhile
constexpr uint32_t kPlayedFrames = 1 << 20;

std::shared_ptr<NNullAudioBackend> backend;

void offer(NStartupCatalog& catalog) {
    catalog.include(nstartupOfferQDP);
    catalog.include(nstartupOfferMediaAudio);
    catalog.include(nstartupOfferMediaCodecs);
    catalog.include(nstartupOfferMediaFoundation);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    nstartup(&offer);
    backend = std::make_shared<NNullAudioBackend>();
    ncoreAudioUseBackend(backend);
    for (const char* module :
         {"QDPSoundClient", "QDPClientModule", "AudioOut", "PCMConverter", "MFAACDecoder", "MFHelpers",
          "NOpusDecoder", "MMDeviceEvents", "AudioSessionEven"})
        NLogger::sharedLogger()->muteModule(module);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t size) {
    if (size < 2) return 0;
    bool muted = (bytes[0] & kDoubleRate) != 0;
    NRef<QDPSoundClient> client = nnew<QDPSoundClient>((bytes[0] & kRecordOwnFormats) != 0);
    if (muted) client->setPlaybackRate(2, 1);
    size_t piece = size_t(bytes[1]) + 1;
    for (size_t offset = 2; offset < size; offset += piece) {
        size_t count = size - offset < piece ? size - offset : piece;
        (void)client->didReceiveChannelData(1, bytes + offset, count);  // failures go to the listeners
    }
    if (muted) FUZZ_CHECK(client->pendingSampleCount() == 0 && !client->isFeederRunning());
    for (int32_t i = 0; i < kDecodeWaits && client->pendingSampleCount() > 0; ++i) {
        backend->consume(kPlayedFrames);
        NThread::sleepForTimeInterval(0.001);
    }
    client->stopChannel();
    FUZZ_CHECK(!client->isFeederRunning());
    return 0;
}
