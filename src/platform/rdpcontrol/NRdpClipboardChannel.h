// Text on the clipboard between this computer and the remote one, over the RDP clipboard channel
// (cliprdr): the server's text arrives as a kRemoteClipboardText event of the link, and the local text
// the link holds is offered to the server and sent when it asks for it. Unicode text only (the server's
// 8-bit text is read as Latin-1 when it offers nothing else).
//
// The channel calls back on its own thread and the connection's thread reports local changes: the
// object's mutex guards its state, and it calls the channel's send functions outside it.
#pragma once

#include <cstdint>
#include <functional>
#include <mutex>
#include <string>

struct _cliprdr_client_context;
class NRdpLink;

class NRdpClipboardChannel {
public:
    // Text longer than this (in UTF-16 units) is not taken from the server.
    static constexpr uint32_t kLargestText = 8u << 20;

    // `serverReady` is called (on the channel's thread) when the server's side of the channel announces
    // itself: a logged-on session runs it.
    NRdpClipboardChannel(NRdpLink& link, std::function<void()> serverReady)
        : link_(link), serverReady_(std::move(serverReady)) {}
    NRdpClipboardChannel(const NRdpClipboardChannel&) = delete;
    NRdpClipboardChannel& operator=(const NRdpClipboardChannel&) = delete;

    // The channel opened (its context takes this object's callbacks) and closed.
    void attach(_cliprdr_client_context* channel);
    void detach();
    // The local clipboard's text changed (connection thread).
    void localTextChanged();

    // Decodes a format data response of the given format: false for data that is not text.
    static bool decodeText(uint32_t format, const uint8_t* data, uint32_t length, std::u16string* text);
    // The bytes of a response: UTF-16LE with a terminating zero, or Latin-1 for format 1.
    static std::string encodeText(uint32_t format, const std::u16string& text);

private:
    static unsigned onMonitorReady(_cliprdr_client_context* channel, const void* ready);
    static unsigned onServerFormatList(_cliprdr_client_context* channel, const void* list);
    static unsigned onServerFormatDataRequest(_cliprdr_client_context* channel, const void* request);
    static unsigned onServerFormatDataResponse(_cliprdr_client_context* channel, const void* response);
    unsigned sendFormatList(_cliprdr_client_context* channel);

    NRdpLink& link_;
    std::function<void()> serverReady_;
    std::mutex lock_;
    _cliprdr_client_context* channel_ = nullptr;
    bool ready_ = false;
    uint32_t requestedFormat_ = 0;
};
