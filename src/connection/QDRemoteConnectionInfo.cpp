#include "connection/QDRemoteConnectionInfo.h"

#include <cstdarg>

#include "connection/MQDPlaybackControl.h"
#include "connection/QDRemoteConnection.h"
#include "foundation/NLogger.h"
#include "foundation/containers/NArray.h"
#include "foundation/containers/NDictionary.h"
#include "foundation/containers/NNumber.h"
#include "foundation/text/NLocalize.h"
#include "foundation/text/NString.h"
#include "foundation/time/NDate.h"
#include "renderer_api/MQDPRenderer.h"
#include "settings/RFBServerSettings.h"
#include "settings/RFBServerSettingsKeys.h"

namespace {

constexpr const char* kQDRemoteConnectionInfoTag = "ConnectionInfo";
constexpr const char* kFormatComment = "Connection Info - fmt string";

constexpr uint64_t kKilobyte = 1024;
constexpr uint64_t kMegabyte = 1024 * 1024;
constexpr uint64_t kGigabyte = 1024 * 1024 * 1024;
constexpr int64_t kSecondsPerHour = 3600;
constexpr int64_t kSecondsPerMinute = 60;

#define kStatDisplayPrefix "kRemoteConnectionQDPVideoDisplay"
#define kStatPhysWidth NSTR("kRemoteConnectionPhysWidth")
#define kStatPhysHeight NSTR("kRemoteConnectionPhysHeight")
#define kStatCaptureDelay NSTR("kRemoteConnectionQDPVideoCaptureDelay")
#define kStatEncodingDelay NSTR("kRemoteConnectionQDPVideoEncodingDelay")
#define kStatBufferDelay NSTR("kRemoteConnectionQDPVideoBufferDelay")
#define kStatDecodingDelay NSTR("kRemoteConnectionQDPVideoDecodingDelay")
#define kStatQuality NSTR("kRemoteConnectionQDPVideoQuality")
#define kStatFPS NSTR("kRemoteConnectionQDPVideoFPS")
#define kStatVideoRate NSTR("kRemoteConnectionQDPVideoRate")
#define kStatEncoderName NSTR("kRemoteConnectionQDPVideoEncoderName")
#define kStatDecoderName NSTR("kRemoteConnectionQDPVideoDecoderName")
#define kStatInName NSTR("kRemoteConnectionQDPVideoInName")
#define kStatDebugInfo NSTR("kRemoteConnectionQDPVideoEncoderDebugInfo")
#define kStatFrameDelay NSTR("kRemoteConnectionQDPVideoEncoderFrameDelay")
#define kStatRTT NSTR("kRemoteConnectionQDPRTT")
#define kStatBytesIn NSTR("kRemoteConnectionTotalBytesIn")
#define kStatBytesOut NSTR("kRemoteConnectionTotalBytesOut")
#define kStatServerFormats NSTR("kRemoteConnectionQDPVideoServerFormats")
#define kStatAudioEncodingDelay NSTR("kRemoteConnectionQDPAudioEncodingDelay")
#define kStatAudioBufferedTime NSTR("kRemoteConnectionQDPAudioBufferedTime")
#define kStatAudioEncoderName NSTR("kRemoteConnectionQDPAudioEncoderName")
#define kStatAudioDecoderName NSTR("kRemoteConnectionQDPAudioDecoderName")
#define kStatAudioJitter NSTR("kRemoteConnectionQDPAudioJitter")

// The keys printed as objects, each with its (translated) format.
struct ObjectLine {
    NString* key;
    const char* format;
};

const ObjectLine kObjectLines[] = {
    {NSTR("kRemoteConnectionVNCEncoding"), "Codec: %N"},
    {NSTR("kRemoteConnectionEncryption"), "Encryption: %N"},
    {NSTR("kRemoteConnectionRDPTransportLayer"), "RDP transport: %N"},
    {NSTR("kRemoteConnectionRDPEGFXCodec"), "RDP EGFX: %N"},
    {NSTR("kRemoteConnectionTransport"), "Transport: %N"},
};

NRef<NString> formatted(NString* format, ...) {
    va_list arguments;
    va_start(arguments, format);
    NRef<NString> text = NString::stringWithFormatV(format, arguments);
    va_end(arguments);
    return text;
}

NRef<NNumber> numberFor(NDictionary* dictionary, NString* key) {
    return dictionary->numberForKey(key);
}

NRef<NString> stringFor(NDictionary* dictionary, NString* key) {
    return dictionary->stringForKey(key);
}

void add(NMutableArray* lines, const NRef<NString>& line) {
    if (line) lines->addObject(line.get());
}

// The prefix followed by the text, when the text is there.
void addNamed(NMutableArray* lines, NString* prefix, const char* label, NString* value) {
    if (value) add(lines, NString::stringWithFormat(NSTR("%N%s%N"), prefix, label, value));
}

}  // namespace

NRef<QDRemoteConnectionInfo> QDRemoteConnectionInfo::infoWithConnection(QDRemoteConnection* connection) {
    return NRef<QDRemoteConnectionInfo>::adoptNew(new QDRemoteConnectionInfo(connection));
}

QDRemoteConnectionInfo::QDRemoteConnectionInfo(QDRemoteConnection* connection) : connection_(connection) {}

QDRemoteConnectionInfo::~QDRemoteConnectionInfo() = default;

void* QDRemoteConnectionInfo::cast(const char* token) {
    N_CAST_AS(QDRemoteConnectionInfo)
    return NObject::cast(token);
}

double QDRemoteConnectionInfo::now() {
    return NDate::timeIntervalSinceReferenceDate();
}

NRef<NObject> QDRemoteConnectionInfo::serverInfo() {
    return serverInfo_;
}

NRef<NString> QDRemoteConnectionInfo::shortenedName(NString* name, uint64_t length) {
    if (!name) return nullptr;
    uint64_t units = 0;
    for (uint64_t characters = 0; units < name->length(); ++characters) {
        if (characters == length) {
            return NString::stringWithFormat(NSTR("%N..."), name->substringToIndex(units).get());
        }
        const char16_t unit = name->characterAtIndex(units);
        const bool pair = unit >= 0xD800 && unit <= 0xDBFF && units + 1 < name->length() &&
                          name->characterAtIndex(units + 1) >= 0xDC00 &&
                          name->characterAtIndex(units + 1) <= 0xDFFF;
        units += pair ? 2 : 1;
    }
    return NRef<NString>(name);
}

NRef<NString> QDRemoteConnectionInfo::serverName() {
    NRef<RFBServerSettings> settings = connection_ ? connection_->serverSettings() : nullptr;
    NRef<NObject> name = settings ? settings->objectForKey(kRFBKeyName) : nullptr;
    return shortenedName(ncast<NString>(name.get()), kQDConnectionInfoNameLength);
}

NRef<NString> QDRemoteConnectionInfo::addressText() {
    if (addressText_) return addressText_;
    NRef<RFBServerSettings> settings = connection_ ? connection_->serverSettings() : nullptr;
    if (!settings) return nullptr;
    NRef<NString> machine = settings->agentMachineUID();
    if (machine && machine->length() > 0) return machine;
    return settings->displayAddress();
}

void QDRemoteConnectionInfo::markConnected() {
    lastSample_ = now();
    if (firstConnect_ == 0) firstConnect_ = lastSample_;
}

void QDRemoteConnectionInfo::markReconnectStart() {
    reconnectStart_ = now();
}

void QDRemoteConnectionInfo::markReconnectEnd() {
    const double duration = now() - reconnectStart_;
    totalReconnect_ += duration;
    nlog(kQDRemoteConnectionInfoTag, this, kNLogLevelDebug, "reconnect duration: %.1f.", duration);
    nlog(kQDRemoteConnectionInfoTag, this, kNLogLevelDebug, "total reconnects duration: %.1f.",
         totalReconnect_);
}

void QDRemoteConnectionInfo::updateRates() {
    const double time = now();
    NRef<NDictionary> statistics = connection_ ? connection_->connectionStatistics() : nullptr;
    NRef<NNumber> in = statistics ? numberFor(statistics.get(), kStatBytesIn) : nullptr;
    NRef<NNumber> out = statistics ? numberFor(statistics.get(), kStatBytesOut) : nullptr;
    const double interval = time - lastSample_;
    if (in && out && interval > 0) {
        // A counter that went back (a new connection after a reconnect) starts the sample afresh.
        const uint64_t bytesIn = in->unsignedLongLongValue();
        const uint64_t bytesOut = out->unsignedLongLongValue();
        rateIn_ = bytesIn >= lastBytesIn_ ? static_cast<float>((bytesIn - lastBytesIn_) / interval) : 0;
        rateOut_ = bytesOut >= lastBytesOut_ ? static_cast<float>((bytesOut - lastBytesOut_) / interval) : 0;
        lastBytesIn_ = bytesIn;
        lastBytesOut_ = bytesOut;
    }
    lastSample_ = time;
}

void QDRemoteConnectionInfo::setUserInfo(NObject* picture, NString* name) {
    userPicture_ = NRef<NObject>(picture);
    userName_ = NRef<NString>(name);
}

NRef<NString> QDRemoteConnectionInfo::userName() {
    return userName_;
}

NRef<NObject> QDRemoteConnectionInfo::userPicture() {
    return userPicture_;
}

void QDRemoteConnectionInfo::setServerInfo(NObject* serverInfo, NString* addressText) {
    serverInfo_ = NRef<NObject>(serverInfo);
    addressText_ = NRef<NString>(addressText);
}

double QDRemoteConnectionInfo::connectedDuration() {
    if (firstConnect_ == 0) return 0;  // not connected yet
    return now() - firstConnect_ - totalReconnect_;
}

NRef<NString> QDRemoteConnectionInfo::sizeString(uint64_t bytes) {
    const double n = static_cast<double>(bytes);
    if (bytes < kMegabyte) {
        return formatted(nlocalize("%.1f KB", "Connection Info - size string; size in kilobytes").get(),
                         n / kKilobyte);
    }
    if (bytes >= kGigabyte) {
        return formatted(nlocalize("%.2f GB", "Connection Info - size string; size in gigabytes").get(),
                         n / kGigabyte);
    }
    return formatted(nlocalize("%.1f MB", "Connection Info - size string; size in megabytes").get(),
                     n / kMegabyte);
}

NRef<NString> QDRemoteConnectionInfo::rateString(float bytesPerSecond) {
    const double r = bytesPerSecond;
    if (r < kKilobyte) {
        return formatted(
            nlocalize("%.0f B/s", "Connection Info - rate string; rate in bytes per second").get(), r);
    }
    if (r < kMegabyte) {
        return formatted(
            nlocalize("%.1f KB/s", "Connection Info - rate string; rate in kilobytes per second").get(),
            r / kKilobyte);
    }
    return formatted(
        nlocalize("%.2f MB/s", "Connection Info - rate string; rate in megabytes per second").get(),
        r / kMegabyte);
}

void QDRemoteConnectionInfo::addDurationLine(NMutableArray* lines) {
    MQDPlaybackControl* playback = ncast<MQDPlaybackControl>(connection_.get());
    if (playback && playback->isPlayingBack()) return;
    const double duration = connectedDuration();
    const int64_t s = duration > 0 ? static_cast<int64_t>(duration) : 0;
    const int32_t hours = static_cast<int32_t>(s / kSecondsPerHour);
    const int32_t minutes = static_cast<int32_t>(s / kSecondsPerMinute - hours * kSecondsPerMinute);
    const int32_t seconds = static_cast<int32_t>(s % kSecondsPerMinute);
    if (hours < 1) {
        add(lines, formatted(nlocalize("Duration: %02d:%02d", kFormatComment).get(), minutes, seconds));
    } else {
        add(lines,
            formatted(nlocalize("Duration: %02d:%02d:%02d", kFormatComment).get(), hours, minutes, seconds));
    }
}

void QDRemoteConnectionInfo::addResolutionLine(NMutableArray* lines) {
    NRef<MQDPRenderer> renderer = connection_ ? connection_->renderer() : nullptr;
    if (!renderer) return;
    const NSize size = renderer->desktopRect().size;
    add(lines, formatted(nlocalize("Resolution: %dx%d", kFormatComment).get(),
                         static_cast<int32_t>(size.width), static_cast<int32_t>(size.height)));
}

void QDRemoteConnectionInfo::addDisplayLines(NMutableArray* lines, NDictionary* display, NString* prefix,
                                             int64_t rtt) {
    NRef<NNumber> width = numberFor(display, kStatPhysWidth);
    NRef<NNumber> height = numberFor(display, kStatPhysHeight);
    if (width && height) {
        add(lines, NString::stringWithFormat(NSTR("%NPhys resolution: %dx%d"), prefix, width->intValue(),
                                             height->intValue()));
    }
    struct Delay {
        NString* key;
        const char* format;
    } const delays[] = {{kStatCaptureDelay, "%NCapture delay: %d ms"},
                        {kStatEncodingDelay, "%NEncoding: %d ms"},
                        {kStatBufferDelay, "%NBuffer delay: %d ms"},
                        {kStatDecodingDelay, "%NDecoding: %d ms"}};
    double latency = 0;
    int present = 0;
    for (const Delay& delay : delays) {
        NRef<NNumber> value = numberFor(display, delay.key);
        if (!value) continue;
        ++present;
        latency += value->doubleValue();
        add(lines, NString::stringWithCFormat(delay.format, prefix, value->intValue()));
    }
    if (present == 4) {
        const int32_t total = static_cast<int32_t>(latency + static_cast<double>(rtt) * 0.5);
        add(lines, NString::stringWithFormat(NSTR("%NLatency: %d ms"), prefix, total));
    }
    if (NRef<NNumber> quality = numberFor(display, kStatQuality)) {
        add(lines, NString::stringWithFormat(NSTR("%NQuality: %.2f"), prefix, quality->doubleValue()));
    }
    if (NRef<NNumber> fps = numberFor(display, kStatFPS)) {
        add(lines, NString::stringWithFormat(NSTR("%NFPS: %.2f"), prefix, fps->doubleValue()));
    }
    if (NRef<NNumber> rate = numberFor(display, kStatVideoRate)) {
        const int64_t kilobytes = rate->longLongValue() / static_cast<int64_t>(kKilobyte);
        add(lines,
            NString::stringWithFormat(NSTR("%NRate: %lld KB/s"), prefix, static_cast<long long>(kilobytes)));
    }
    addNamed(lines, prefix, "VE: ", stringFor(display, kStatEncoderName).get());
    if (NRef<NNumber> frameDelay = numberFor(display, kStatFrameDelay)) {
        add(lines, NString::stringWithFormat(NSTR("%NFrame delay: %d"), prefix, frameDelay->intValue()));
    }
    addNamed(lines, prefix, "VD: ", stringFor(display, kStatDecoderName).get());
    addNamed(lines, prefix, "VI: ", stringFor(display, kStatInName).get());
    addNamed(lines, prefix, "DBG: ", stringFor(display, kStatDebugInfo).get());
}

void QDRemoteConnectionInfo::addTransferLines(NMutableArray* lines, NDictionary* statistics) {
    NRef<NNumber> in = numberFor(statistics, kStatBytesIn);
    NRef<NNumber> out = numberFor(statistics, kStatBytesOut);
    if (in && out) {
        add(lines, NString::stringWithFormat(NSTR("%N %N / %N"),
                                             nlocalize("Bytes in/out:", "Connection info str").get(),
                                             sizeString(in->unsignedLongLongValue()).get(),
                                             sizeString(out->unsignedLongLongValue()).get()));
        add(lines,
            NString::stringWithFormat(NSTR("%N %N / %N"), nlocalize("Rate in/out:", kFormatComment).get(),
                                      rateString(rateIn_).get(), rateString(rateOut_).get()));
    }
    if (NRef<NNumber> rtt = numberFor(statistics, kStatRTT)) {
        add(lines, NString::stringWithFormat(NSTR("RTT: %d ms"), rtt->intValue()));
    }
    for (const ObjectLine& line : kObjectLines) {
        NRef<NObject> value = statistics->objectForKey(line.key);
        if (value) add(lines, formatted(nlocalize(line.format, kFormatComment).get(), value.get()));
    }
    NRef<NArray> formats = statistics->arrayForKey(kStatServerFormats);
    if (formats) add(lines, formatted(nlocalize("TARN formats: %N", kFormatComment).get(), formats.get()));
}

void QDRemoteConnectionInfo::addSoundLines(NMutableArray* lines, NDictionary* statistics) {
    if (NRef<NNumber> delay = numberFor(statistics, kStatAudioEncodingDelay)) {
        add(lines, NString::stringWithFormat(NSTR("AET: %d ms"), delay->intValue()));
    }
    addNamed(lines, NSTR(""), "AEN: ", stringFor(statistics, kStatAudioEncoderName).get());
    addNamed(lines, NSTR(""), "ADN: ", stringFor(statistics, kStatAudioDecoderName).get());
    if (NRef<NNumber> buffered = numberFor(statistics, kStatAudioBufferedTime)) {
        add(lines, NString::stringWithFormat(NSTR("ABT: %d ms"), buffered->intValue()));
    }
    if (NRef<NNumber> jitter = numberFor(statistics, kStatAudioJitter)) {
        add(lines,
            NString::stringWithFormat(NSTR("AJ: %d ms"), static_cast<int32_t>(jitter->doubleValue() * 1000)));
    }
}

void QDRemoteConnectionInfo::addStatisticsLines(NMutableArray* lines, NDictionary* statistics) {
    const bool severalDisplays = bool(statistics->dictionaryForKey(NSTR(kStatDisplayPrefix "1")));
    NRef<NNumber> width = numberFor(statistics, kStatPhysWidth);
    NRef<NNumber> height = numberFor(statistics, kStatPhysHeight);
    if (width && height) {
        add(lines,
            NString::stringWithFormat(NSTR("Phys resolution: %dx%d"), width->intValue(), height->intValue()));
    }
    NRef<NNumber> rtt = numberFor(statistics, kStatRTT);
    for (int index = 0; index < kQDConnectionInfoDisplayCount; ++index) {
        NRef<NString> key = NString::stringWithCFormat(kStatDisplayPrefix "%d", index);
        NRef<NDictionary> display = statistics->dictionaryForKey(key.get());
        if (!display) continue;
        NRef<NString> prefix =
            severalDisplays ? NString::stringWithCFormat("D%d ", index) : NRef<NString>(NSTR(""));
        addDisplayLines(lines, display.get(), prefix.get(), rtt ? rtt->longLongValue() : 0);
    }
    addTransferLines(lines, statistics);
    addSoundLines(lines, statistics);
}

NRef<NString> QDRemoteConnectionInfo::infoText() {
    NRef<NMutableArray> lines = NMutableArray::array();
    addDurationLine(lines.get());
    addResolutionLine(lines.get());
    NRef<NDictionary> statistics = connection_ ? connection_->connectionStatistics() : nullptr;
    if (statistics) addStatisticsLines(lines.get(), statistics.get());
    return NRef<NString>(lines->componentsJoinedByString(NSTR("\n")).get());
}

#undef kStatDisplayPrefix
#undef kStatPhysWidth
#undef kStatPhysHeight
#undef kStatCaptureDelay
#undef kStatEncodingDelay
#undef kStatBufferDelay
#undef kStatDecodingDelay
#undef kStatQuality
#undef kStatFPS
#undef kStatVideoRate
#undef kStatEncoderName
#undef kStatDecoderName
#undef kStatInName
#undef kStatDebugInfo
#undef kStatFrameDelay
#undef kStatRTT
#undef kStatBytesIn
#undef kStatBytesOut
#undef kStatServerFormats
#undef kStatAudioEncodingDelay
#undef kStatAudioBufferedTime
#undef kStatAudioEncoderName
#undef kStatAudioDecoderName
#undef kStatAudioJitter
