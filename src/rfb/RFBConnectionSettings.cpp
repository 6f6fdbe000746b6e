// What the session asks of the server: encodings, pixel depth, server-side scale and display, and how
// changed settings reach the running session.
#include <cmath>

#include "foundation/NLogger.h"
#include "foundation/containers/NArray.h"
#include "foundation/containers/NNumber.h"
#include "foundation/text/NString.h"
#include "renderer_api/MQDPRenderer.h"
#include "renderer_api/RFBFrameBufferLayer.h"
#include "renderer_api/RFBFramebuffer.h"
#include "rfb/RFBClient.h"
#include "rfb/RFBConnection.h"
#include "rfb/RFBConnectionPrivate.h"
#include "rfb/RFBNetworkDest.h"
#include "rfb/decoders/RFBDecoderFactory.h"
#include "settings/RFBSettings.h"

namespace {

constexpr int32_t kBpp16 = 16;
constexpr int32_t kBpp32 = 32;
// Apple encodings and pseudo-encodings.
enum : int32_t {
    kAppleEncodingBlackAndWhite = 1000,
    kAppleEncodingGrayscale = 1001,
    kAppleEncodingHigh = 1002,
    kAppleEncodingHighest = 1011,
    kAppleEncodingCursorPosition = 1100,
    kAppleEncodingCursorShape = 1104,
};
constexpr int32_t kEncodingPointerPos = -232;
constexpr int32_t kEncodingCursor = -239;
constexpr int32_t kEncodingExtendedClipboard = int32_t(0xC0A1E5CE);
constexpr double kFullScaleFrom = 0.95;
constexpr double kScaleEpsilon = 0.0001;
constexpr double kScaleChangeEpsilon = 0.00001;

struct ApplePreset {
    const char* level;
    std::vector<int32_t> encodings;
    int32_t depth;
};

const ApplePreset* applePreset(NString* level) {
    static const ApplePreset presets[] = {
        {"apple.qualityLevelBlackAndWhite", {kAppleEncodingBlackAndWhite, kRFBEncodingZlib}, kBpp16},
        {"apple.qualityLevelGrayscale", {kAppleEncodingGrayscale, kRFBEncodingZlib}, kBpp16},
        {"apple.qualityLevelMedium", {kRFBEncodingZlib, kRFBEncodingZRLE}, kBpp16},
        {"apple.qualityLevelHigh",
         {kAppleEncodingHighest, kAppleEncodingHigh, kRFBEncodingZlib, kRFBEncodingZRLE},
         kBpp32},
        {"apple.qualityLevelHighest", {kRFBEncodingZlib, kRFBEncodingZRLE, kAppleEncodingHighest}, kBpp32},
    };
    if (!level) return nullptr;
    for (const ApplePreset& preset : presets) {
        if (std::strcmp(level->UTF8String(), preset.level) == 0) return &preset;
    }
    return nullptr;
}

// An encoding is asked for only when this client can read it: the pseudo-encodings the reader
// handles itself, or one the decoder factory has a decoder for. A server that sends an encoding the
// client cannot read would end the connection.
bool isDecodable(int32_t encoding) {
    switch (encoding) {
        case kRFBEncodingCopyRect:
        case kRFBEncodingLastRect:
        case kRFBEncodingDesktopSize:
        case kRFBEncodingExtendedDesktopSize:
        case kEncodingExtendedClipboard:
            return true;
        default:
            return rfbDecoderForEncoding(encoding) != nullptr;
    }
}

int32_t numberOfPairEncoding(NObject* first) {
    if (NNumber* number = ncast<NNumber>(first)) return number->intValue();
    return RFBSettings::encodingNumberForName(ncast<NString>(first));
}

void append(NMutableArray* list, int32_t encoding) {
    if (isDecodable(encoding)) list->addObject(NNumber::numberWithInt(encoding).get());
}

bool encodingListContains(NArray* list, int32_t encoding) {
    for (uint64_t i = 0; i < list->count(); ++i) {
        NNumber* number = ncast<NNumber>(list->objectAtIndexNoRetain(i));
        if (number && number->intValue() == encoding) return true;
    }
    return false;
}

}  // namespace

NRef<NArray> RFBConnection::encodingList(RFBSettings* settings, bool clipboardAllowed) {
    NRef<NMutableArray> list = NMutableArray::array();
    if (settings->isAppleServer()) {
        if (const ApplePreset* preset = applePreset(settings->appleQualityLevel().get())) {
            for (int32_t encoding : preset->encodings) append(list.get(), encoding);
        }
        if (settings->wantsCursorBitmap()) append(list.get(), kAppleEncodingCursorShape);
        if (settings->wantsCursorPosition()) append(list.get(), kAppleEncodingCursorPosition);
    } else {
        if (settings->usesAutomaticEncodings()) {
            // Left to the session: its own order (the level pseudo-encodings go with the message,
            // encodingsToSend).
            uint64_t count = 0;
            const int32_t* automatic = RFBSettings::automaticEncodings(&count);
            for (uint64_t i = 0; i < count; ++i) append(list.get(), automatic[i]);
        } else {
            NRef<NArray> pairs = settings->preferredEncodings();
            for (uint64_t i = 0; pairs && i < pairs->count(); ++i) {
                NArray* pair = ncast<NArray>(pairs->objectAtIndexNoRetain(i));
                if (!pair || pair->count() < 2) continue;
                NNumber* enabled = ncast<NNumber>(pair->objectAtIndexNoRetain(1));
                const int32_t encoding = numberOfPairEncoding(pair->objectAtIndexNoRetain(0));
                if (enabled && enabled->boolValue() && encoding != kRFBEncodingUnknown)
                    append(list.get(), encoding);
            }
        }
        // The reader's own, after the preferred ones: without CopyRect a server sends scrolls and
        // moved windows as pixel data.
        for (int32_t own : {int32_t(kRFBEncodingCopyRect), int32_t(kRFBEncodingExtendedDesktopSize)}) {
            if (!encodingListContains(list.get(), own)) append(list.get(), own);
        }
        if (settings->wantsCursorPosition()) append(list.get(), kEncodingPointerPos);
        append(list.get(), kRFBEncodingLastRect);
        append(list.get(), kRFBEncodingDesktopSize);
    }
    if (settings->wantsCursorBitmap()) append(list.get(), kEncodingCursor);
    if (clipboardAllowed) append(list.get(), kEncodingExtendedClipboard);
    return list;
}

int32_t RFBConnection::serverBpp(RFBSettings* settings) {
    if (settings->isAppleServer()) {
        if (const ApplePreset* preset = applePreset(settings->appleQualityLevel().get()))
            return preset->depth;
    }
    return settings->preferredBppValue();
}

int32_t RFBConnection::framebufferBpp(RFBSettings* settings) {
    if (settings->isAppleServer()) return serverBpp(settings);
    return settings->preferredBppValue() == kBpp32 ? kBpp32 : kBpp16;
}

int64_t RFBConnection::x11vncVisibleHeight(int64_t width, int64_t height) {
    if (height <= 2 * width) return height;
    static const int64_t standard[][2] = {{320, 240},   {400, 300},   {640, 480},   {800, 600},
                                          {1024, 768},  {1152, 864},  {1280, 1024}, {1440, 900},
                                          {1600, 1200}, {1680, 1050}, {1920, 1200}};
    for (const auto& entry : standard) {
        if (entry[0] == width) return entry[1];
    }
    return width * 3 / 4;
}

uint8_t RFBConnection::ultraScaleFactor(double scale) {
    if (!(scale > 0)) return 1;
    const double factor = std::round(1.0 / scale);
    if (factor < 1) return 1;
    return factor > 255 ? uint8_t(255) : uint8_t(factor);
}

NRef<NArray> RFBConnection::encodingsToSend() {
    NRef<NArray> list = encodingList(rfbSettings_.get(), isClipboardEnabled());
    if (!rfbSettings_->usesAutomaticEncodings()) return list;
    NRef<NMutableArray> withLevels = NMutableArray::arrayWithArray(list.get());
    const RFBLinkSpeed::Choice choice = linkSpeed_.choice();
    withLevels->addObject(
        NNumber::numberWithInt(RFBLinkSpeed::compressionPseudoEncoding(choice.compressionLevel)).get());
    withLevels->addObject(
        NNumber::numberWithInt(RFBLinkSpeed::qualityPseudoEncoding(choice.jpegQuality)).get());
    return withLevels;
}

int32_t RFBConnection::sessionServerBpp() {
    return rfbSettings_->usesAutomaticDepth() ? RFBLinkSpeed::kAutomaticDepth : serverBpp(rfbSettings_.get());
}

int32_t RFBConnection::sessionFramebufferBpp() {
    return rfbSettings_->usesAutomaticDepth() ? RFBLinkSpeed::kAutomaticDepth
                                              : framebufferBpp(rfbSettings_.get());
}

NResult RFBConnection::applyAutomaticEncodings() {
    automaticEncodingsPending_ = false;
    const RFBLinkSpeed::Choice choice = linkSpeed_.choice();
    nlog(kRFBConnTag, this, kNLogLevelInfo, "link at %.1f Mbit/s: compression level %d, JPEG quality %d.",
         linkSpeed_.estimate(), int(choice.compressionLevel), int(choice.jpegQuality));
    NRef<NArray> list = encodingsToSend();
    NRef<RFBClient> client = client_;
    NResult r;
    {
        RFBUnlocked unlocked(lock());
        r = client->setEncodings(list.get(), false);
    }
    return checkCancel(r);
}

NResult RFBConnection::applyEncodingsChange() {
    NRef<NArray> list = encodingsToSend();
    nlog(kRFBConnTag, this, kNLogLevelInfo, "applyEncodingsChange(): encodings changed to %N.", list.get());
    NRef<RFBClient> client = client_;
    const bool apple = rfbSettings_->isAppleServer();
    NResult r;
    {
        RFBUnlocked unlocked(lock());
        r = client->setEncodings(list.get(), apple);
    }
    if ((r = checkCancel(r)).failed()) return r;
    if (apple && !rfbSettings_->appleAppleServer10_4()) {
        bool displayInfo = false;
        while (!displayInfo && !r.failed() && !cancelled()) {
            bool wasUpdate = false;
            RFBUnlocked unlocked(lock());
            r = client->readServerMessage(&wasUpdate, &displayInfo);
        }
        if ((r = checkCancel(r)).failed()) return r;
    }
    fullUpdatePending_ = true;
    return r;
}

NResult RFBConnection::applyServerBpp() {
    const int32_t depth = sessionServerBpp();
    nlog(kRFBConnTag, this, kNLogLevelInfo, "applySettingsInternal(): serverbpp changed to %d.", depth);
    NRef<RFBClient> client = client_;
    NResult r;
    if (autoUpdateOn_) {
        NIntRect whole = frameBufferRect();
        {
            RFBUnlocked unlocked(lock());
            r = dest_->sendAppleAutoFramebufferUpdate(false, 0, 0, uint16_t(whole.size.width),
                                                      uint16_t(whole.size.height));
        }
        if ((r = checkCancel(r)).failed()) return r;
        autoUpdateOn_ = false;
    }
    {
        RFBUnlocked unlocked(lock());
        r = client->setPixelFormatForBpp(depth);
    }
    if (!(r = checkCancel(r)).failed()) fullUpdatePending_ = true;
    return r;
}

// UltraVNC servers take a whole divisor: the nearest one to the viewer's scale, at least 1.
NResult RFBConnection::applyServerScale(double scale) {
    if (scale > kFullScaleFrom) scale = 1.0;
    NRef<NString> kind = rfbSettings_->serverType();
    NRef<RFBNetworkDest> dest = dest_;
    NResult r;
    if (rfbSettings_->appleAppleServer10_4()) {
        autoUpdateOn_ = false;
        RFBUnlocked unlocked(lock());
        r = dest->sendAppleSetServerScaling(scale);
    } else if (kind && kind->isEqual(kRFBServerTypeUltra)) {
        RFBUnlocked unlocked(lock());
        r = dest->sendUltraSetScaleFactor(ultraScaleFactor(scale));
    } else {
        serverScalePending_ = false;
        const double current = layer_->frameBuffer()->scale();
        if (std::fabs(scale - current) > kScaleEpsilon || (scale == 1.0 && current < 1.0)) {
            {
                RFBUnlocked unlocked(lock());
                r = dest->sendAppleSetServerScaling(scale);
            }
            if (!(r = checkCancel(r)).failed()) waitingForDisplayInfo_ = true;
        }
    }
    serverScalePending_ = false;
    return checkCancel(r);
}

NResult RFBConnection::setServerScale(double scale, int32_t) {
    NLockGuard guard(lock());
    if (scale > 1.0) scale = 1.0;
    const bool changed =
        std::fabs(scale - serverScale_) > kScaleChangeEpsilon || (serverScale_ < 1.0 && scale == 1.0);
    if (!changed || !rfbSettings_ || !rfbSettings_->isAppleServer() || rfbSettings_->appleAppleServer10_4() ||
        !rfbSettings_->appleServerScalingEnabled())
        return NResultOK;
    serverScale_ = scale;
    nlog(kRFBConnTag, this, kNLogLevelInfo, "scheduling server scale change to %f", scale);
    pendingServerScale_ = scale;
    serverScalePending_ = true;
    return NResultOK;
}

NResult RFBConnection::selectDisplay(uint32_t displayId) {
    const bool all = displayId == kRFBCombinedDisplayID;
    NRef<RFBNetworkDest> dest = dest_;
    NResult r;
    {
        RFBUnlocked unlocked(lock());
        r = dest->sendAppleSetDisplay(all, all ? 0 : displayId);
    }
    return checkCancel(r);
}

// x11vnc keeps a cache below its screen; only the screen's rows are shown.
void RFBConnection::applyX11vncLogicalSize() {
    NRef<NString> kind = rfbSettings_->serverType();
    NRef<MQDPRenderer> shown = renderer();
    if (!kind || !kind->isEqual(kRFBServerTypeX11vnc) || !shown) return;
    const NIntSize size = layer_->frameBuffer()->physicalSize();
    shown->setContentRect(NIntRect{{0, 0}, {size.width, x11vncVisibleHeight(size.width, size.height)}});
}
