#include "platform/rdpcontrol/NRdpClipboardChannel.h"

#include <freerdp/client/cliprdr.h>
#include <winpr/user.h>

#include <mutex>
#include <vector>

#include "foundation/core/NLog.h"
#include "platform/rdpcontrol/NRdpLink.h"

namespace {

constexpr char kNRdpClipboardChannelTag[] = "RDPClipboard";
constexpr uint32_t kFormatText = CF_TEXT;                // 1: 8-bit text
constexpr uint32_t kFormatUnicodeText = CF_UNICODETEXT;  // 13: UTF-16LE

// Guards the channel's `custom` field: written on the connection's thread when the channel connects,
// read on the channel's own thread by its callbacks.
std::mutex gNRdpClipboardCustomLock;

NRdpClipboardChannel* channelObject(CliprdrClientContext* channel) {
    if (!channel) return nullptr;
    std::lock_guard<std::mutex> hold(gNRdpClipboardCustomLock);
    return static_cast<NRdpClipboardChannel*>(channel->custom);
}

}  // namespace

void NRdpClipboardChannel::attach(CliprdrClientContext* channel) {
    {
        std::lock_guard<std::mutex> hold(lock_);
        channel_ = channel;
        ready_ = false;
        requestedFormat_ = 0;
    }
    {
        std::lock_guard<std::mutex> hold(gNRdpClipboardCustomLock);
        channel->custom = this;
    }
    channel->MonitorReady = [](CliprdrClientContext* c, const CLIPRDR_MONITOR_READY* r) -> UINT {
        return onMonitorReady(c, r);
    };
    channel->ServerFormatList = [](CliprdrClientContext* c, const CLIPRDR_FORMAT_LIST* l) -> UINT {
        return onServerFormatList(c, l);
    };
    channel->ServerFormatDataRequest = [](CliprdrClientContext* c,
                                          const CLIPRDR_FORMAT_DATA_REQUEST* r) -> UINT {
        return onServerFormatDataRequest(c, r);
    };
    channel->ServerFormatDataResponse = [](CliprdrClientContext* c,
                                           const CLIPRDR_FORMAT_DATA_RESPONSE* r) -> UINT {
        return onServerFormatDataResponse(c, r);
    };
    channel->ServerCapabilities = [](CliprdrClientContext*, const CLIPRDR_CAPABILITIES*) -> UINT {
        return CHANNEL_RC_OK;
    };
    channel->ServerFormatListResponse =
        [](CliprdrClientContext*, const CLIPRDR_FORMAT_LIST_RESPONSE*) -> UINT { return CHANNEL_RC_OK; };
}

void NRdpClipboardChannel::detach() {
    // The channel's callbacks may still come on its own thread until it is gone; they find this object
    // (which outlives the connection) not ready.
    std::lock_guard<std::mutex> hold(lock_);
    channel_ = nullptr;
    ready_ = false;
}

void NRdpClipboardChannel::localTextChanged() {
    CliprdrClientContext* channel = nullptr;
    {
        std::lock_guard<std::mutex> hold(lock_);
        if (!ready_) return;  // offered once the server is ready
        channel = channel_;
    }
    if (channel) (void)sendFormatList(channel);  // a failed offer leaves the server's clipboard as it was
}

unsigned NRdpClipboardChannel::sendFormatList(CliprdrClientContext* channel) {
    std::u16string text = link_.localClipboardText();
    CLIPRDR_FORMAT formats[2] = {{kFormatUnicodeText, nullptr}, {kFormatText, nullptr}};
    CLIPRDR_FORMAT_LIST list{};
    list.msgType = CB_FORMAT_LIST;
    list.numFormats = text.empty() ? 0 : 2;
    list.formats = formats;
    return channel->ClientFormatList(channel, &list);
}

unsigned NRdpClipboardChannel::onMonitorReady(CliprdrClientContext* channel, const void*) {
    NRdpClipboardChannel* self = channelObject(channel);
    if (!self) return CHANNEL_RC_OK;
    if (self->serverReady_) self->serverReady_();
    CLIPRDR_GENERAL_CAPABILITY_SET general{};
    general.capabilitySetType = CB_CAPSTYPE_GENERAL;
    general.capabilitySetLength = CB_CAPSTYPE_GENERAL_LEN;
    general.version = CB_CAPS_VERSION_2;
    general.generalFlags = CB_USE_LONG_FORMAT_NAMES;
    CLIPRDR_CAPABILITIES capabilities{};
    capabilities.msgType = CB_CLIP_CAPS;
    capabilities.cCapabilitiesSets = 1;
    capabilities.capabilitySets = reinterpret_cast<CLIPRDR_CAPABILITY_SET*>(&general);
    UINT status = channel->ClientCapabilities(channel, &capabilities);
    if (status != CHANNEL_RC_OK) return status;
    {
        std::lock_guard<std::mutex> hold(self->lock_);
        self->ready_ = true;
    }
    return self->sendFormatList(channel);
}

unsigned NRdpClipboardChannel::onServerFormatList(CliprdrClientContext* channel, const void* listData) {
    NRdpClipboardChannel* self = channelObject(channel);
    const auto* list = static_cast<const CLIPRDR_FORMAT_LIST*>(listData);
    CLIPRDR_FORMAT_LIST_RESPONSE response{};
    response.msgType = CB_FORMAT_LIST_RESPONSE;
    response.msgFlags = CB_RESPONSE_OK;
    UINT status = channel->ClientFormatListResponse(channel, &response);
    if (status != CHANNEL_RC_OK || !self || !list) return status;
    uint32_t wanted = 0;
    for (uint32_t i = 0; i < list->numFormats; ++i) {
        if (list->formats[i].formatId == kFormatUnicodeText) wanted = kFormatUnicodeText;
        if (list->formats[i].formatId == kFormatText && wanted == 0) wanted = kFormatText;
    }
    if (wanted == 0) return CHANNEL_RC_OK;  // nothing this control takes (pictures, files)
    {
        std::lock_guard<std::mutex> hold(self->lock_);
        self->requestedFormat_ = wanted;
    }
    CLIPRDR_FORMAT_DATA_REQUEST request{};
    request.msgType = CB_FORMAT_DATA_REQUEST;
    request.requestedFormatId = wanted;
    return channel->ClientFormatDataRequest(channel, &request);
}

unsigned NRdpClipboardChannel::onServerFormatDataRequest(CliprdrClientContext* channel,
                                                         const void* requestData) {
    NRdpClipboardChannel* self = channelObject(channel);
    const auto* request = static_cast<const CLIPRDR_FORMAT_DATA_REQUEST*>(requestData);
    CLIPRDR_FORMAT_DATA_RESPONSE response{};
    response.msgType = CB_FORMAT_DATA_RESPONSE;
    std::string bytes;
    if (self && request &&
        (request->requestedFormatId == kFormatUnicodeText || request->requestedFormatId == kFormatText)) {
        bytes = encodeText(request->requestedFormatId, self->link_.localClipboardText());
        response.msgFlags = CB_RESPONSE_OK;
        response.dataLen = static_cast<UINT32>(bytes.size());
        response.requestedFormatData = reinterpret_cast<const BYTE*>(bytes.data());
    } else {
        response.msgFlags = CB_RESPONSE_FAIL;
    }
    return channel->ClientFormatDataResponse(channel, &response);
}

unsigned NRdpClipboardChannel::onServerFormatDataResponse(CliprdrClientContext* channel,
                                                          const void* responseData) {
    NRdpClipboardChannel* self = channelObject(channel);
    const auto* response = static_cast<const CLIPRDR_FORMAT_DATA_RESPONSE*>(responseData);
    if (!self || !response) return CHANNEL_RC_OK;
    uint32_t format = 0;
    {
        std::lock_guard<std::mutex> hold(self->lock_);
        format = self->requestedFormat_;
        self->requestedFormat_ = 0;
    }
    if (format == 0 || !(response->msgFlags & CB_RESPONSE_OK)) return CHANNEL_RC_OK;
    NRdpEvent event;
    event.kind = NRdpEvent::kRemoteClipboardText;
    if (!decodeText(format, response->requestedFormatData, response->dataLen, &event.text)) {
        nlog(kNRdpClipboardChannelTag, self, kNLogLevelInfo, "remote clipboard data not taken [%u bytes].",
             response->dataLen);
        return CHANNEL_RC_OK;
    }
    self->link_.post(std::move(event));
    return CHANNEL_RC_OK;
}

bool NRdpClipboardChannel::decodeText(uint32_t format, const uint8_t* data, uint32_t length,
                                      std::u16string* text) {
    text->clear();
    if (!data && length) return false;
    if (format == kFormatUnicodeText) {
        uint32_t units = length / 2;
        if (units > kLargestText) return false;
        text->reserve(units);
        for (uint32_t i = 0; i < units; ++i) {
            char16_t unit = static_cast<char16_t>(data[2 * i] | (data[2 * i + 1] << 8));
            if (unit == 0) break;
            text->push_back(unit);
        }
        return true;
    }
    if (format == kFormatText) {
        if (length > kLargestText) return false;
        for (uint32_t i = 0; i < length && data[i]; ++i) text->push_back(static_cast<char16_t>(data[i]));
        return true;
    }
    return false;
}

std::string NRdpClipboardChannel::encodeText(uint32_t format, const std::u16string& text) {
    std::string bytes;
    if (format == kFormatText) {
        for (char16_t unit : text) bytes.push_back(unit < 0x100 ? static_cast<char>(unit) : '?');
        bytes.push_back('\0');
        return bytes;
    }
    bytes.reserve(text.size() * 2 + 2);
    for (char16_t unit : text) {
        bytes.push_back(static_cast<char>(unit & 0xFF));
        bytes.push_back(static_cast<char>(unit >> 8));
    }
    bytes.push_back('\0');
    bytes.push_back('\0');
    return bytes;
}
