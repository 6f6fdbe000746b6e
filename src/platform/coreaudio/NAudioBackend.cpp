#include "platform/coreaudio/NAudioBackend.h"

#include <mutex>

#include "foundation/thread/NSerialWorker.h"

namespace {

// ---- the notification thread and the registered endpoint sinks ----
struct Sinks {
    std::mutex lock;
    std::vector<NComPtr<MAudioEndpointNotifications>> sinks;
    NSerialWorker notifier{"audio notices"};
};

Sinks& sinkState() {
    static Sinks state;
    return state;
}

std::vector<NComPtr<MAudioEndpointNotifications>> sinksNow() {
    Sinks& state = sinkState();
    std::lock_guard<std::mutex> hold(state.lock);
    return state.sinks;
}

}  // namespace

void ncoreAudioAddEndpointSink(MAudioEndpointNotifications* sink) {
    Sinks& state = sinkState();
    std::lock_guard<std::mutex> hold(state.lock);
    state.sinks.push_back(NComPtr<MAudioEndpointNotifications>::retain(sink));
}

NComResult ncoreAudioRemoveEndpointSink(MAudioEndpointNotifications* sink) {
    Sinks& state = sinkState();
    std::lock_guard<std::mutex> hold(state.lock);
    for (auto it = state.sinks.begin(); it != state.sinks.end(); ++it)
        if (it->get() == sink) return state.sinks.erase(it), kNComOK;
    return kNComNotFound;
}

void ncoreAudioPost(std::function<void()> work) {
    sinkState().notifier.post(std::move(work));
}

void ncoreAudioDrainNotifications() {
    sinkState().notifier.drain();
}

void ncoreAudioPostDeviceStateChanged(const std::string& id, uint32_t state) {
    ncoreAudioPost([id, state] {
        std::u16string text = ncoreAudioUTF16(id);
        for (const auto& sink : sinksNow()) (void)sink->onDeviceStateChanged(text.c_str(), state);
    });
}

void ncoreAudioPostDefaultDeviceChanged(int32_t flow, const std::string& id) {
    ncoreAudioPost([flow, id] {
        std::u16string text = ncoreAudioUTF16(id);
        for (int32_t role : {kNAudioRoleConsole, kNAudioRoleMultimedia, kNAudioRoleCommunications})
            for (const auto& sink : sinksNow()) (void)sink->onDefaultDeviceChanged(flow, role, text.c_str());
    });
}

std::u16string ncoreAudioUTF16(const std::string& text) {
    std::u16string out;
    for (size_t i = 0; i < text.size();) {
        auto byte = static_cast<unsigned char>(text[i]);
        uint32_t code = byte, extra = 0;
        if (byte >= 0xF0)
            code = byte & 0x07, extra = 3;
        else if (byte >= 0xE0)
            code = byte & 0x0F, extra = 2;
        else if (byte >= 0xC0)
            code = byte & 0x1F, extra = 1;
        ++i;
        for (; extra && i < text.size(); --extra, ++i)
            code = code << 6 | (static_cast<unsigned char>(text[i]) & 0x3F);
        if (code >= 0x10000) {
            code -= 0x10000;
            out.push_back(static_cast<char16_t>(0xD800 + (code >> 10)));
            out.push_back(static_cast<char16_t>(0xDC00 + (code & 0x3FF)));
        } else {
            out.push_back(static_cast<char16_t>(code));
        }
    }
    return out;
}

std::string ncoreAudioUTF8(const char16_t* text) {
    std::string out;
    for (; text && *text; ++text) {
        uint32_t code = *text;
        if (code >= 0xD800 && code < 0xDC00 && text[1] >= 0xDC00 && text[1] < 0xE000)
            code = 0x10000 + ((code - 0xD800) << 10) + (*++text - 0xDC00);
        if (code < 0x80) {
            out.push_back(static_cast<char>(code));
        } else if (code < 0x800) {
            out.push_back(static_cast<char>(0xC0 | code >> 6)),
                out.push_back(static_cast<char>(0x80 | (code & 0x3F)));
        } else if (code < 0x10000) {
            out.push_back(static_cast<char>(0xE0 | code >> 12));
            out.push_back(static_cast<char>(0x80 | (code >> 6 & 0x3F))),
                out.push_back(static_cast<char>(0x80 | (code & 0x3F)));
        } else {
            out.push_back(static_cast<char>(0xF0 | code >> 18)),
                out.push_back(static_cast<char>(0x80 | (code >> 12 & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (code >> 6 & 0x3F))),
                out.push_back(static_cast<char>(0x80 | (code & 0x3F)));
        }
    }
    return out;
}

bool ncoreAudioFormatIsPlayable(const NWaveFormat* format) {
    if (!format) return false;
    bool pcm = format->formatTag == kNWaveFormatPCM;
    if (format->formatTag == kNWaveFormatExtensible && format->extraSize >= kNWaveFormatExtensibleExtra)
        pcm = reinterpret_cast<const NWaveFormatExtensible*>(format)->subFormat == kNWaveSubFormatPCM;
    uint32_t bits = format->bitsPerSample;
    return pcm && (bits == 8 || bits == 16 || bits == 32) && format->channels >= 1 && format->channels <= 8 &&
           format->samplesPerSec >= 8000 && format->samplesPerSec <= 192000 &&
           format->blockAlign == format->channels * bits / 8 &&
           format->avgBytesPerSec == format->samplesPerSec * format->blockAlign;
}
