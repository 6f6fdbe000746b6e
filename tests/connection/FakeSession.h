// A session that records what the connection base sends through it, and can be told to fail.
#pragma once

#include <string>
#include <vector>

#include "connection/QDRemoteConnection.h"
#include "foundation/containers/NDictionary.h"
#include "foundation/text/NString.h"
#include "renderer_api/MQDPRenderer.h"
#include "settings/RFBServerSettings.h"
#include "settings/RFBServerSettingsKeys.h"

class FakeSession : public QDRemoteConnection {
    N_OBJECT(FakeSession)
public:
    FakeSession() = default;
    static NObject* create() { return new FakeSession(); }
    void* cast(const char* token) override {
        N_CAST_AS(FakeSession)
        return QDRemoteConnection::cast(token);
    }

    // The connection type it accepts (null: every one), and how many were made.
    static inline NString* acceptedType = nullptr;

    bool acceptsSettings(RFBServerSettings* settings) override {
        if (!acceptedType) return true;
        NRef<NObject> type = settings ? settings->objectForKey(kRFBKeyConnectionType) : nullptr;
        return nisEqualObjects(type.get(), acceptedType);
    }
    NResult start() override { return NResultOK; }
    void cancel() override {}
    bool isCancelled() override { return false; }
    void continueWithInit() override {}
    void pause() override {}
    NResult resume() override { return NResultOK; }
    bool isNonMacRemote() override { return !mac; }
    NResult sendKeyCode(uint32_t keyCode, bool down, uint16_t, uint16_t) override {
        return record(std::string(down ? "+" : "-") + hex(keyCode));
    }
    NResult sendXKeysym(uint32_t keysym, int32_t value, QDKeysymAction action) override {
        return record(std::string(action.down ? "x+" : "x-") + hex(keysym) + "/" + std::to_string(value));
    }
    NResult sendPointerEvent(int32_t buttons, int32_t x, int32_t y, bool flag) override {
        return record("p" + std::to_string(buttons) + "(" + std::to_string(x) + "," + std::to_string(y) +
                      ")" + (flag ? "m" : ""));
    }
    NResult sendScrollEvent(int32_t, int32_t, float, float, bool) override { return NResultOK; }
    NResult sendString(NString*, NString*, uint32_t) override { return NResultOK; }
    NResult applyLiveSettings(RFBServerSettings*) override { return NResultOK; }
    NRef<RFBServerSettings> serverSettings() override { return settings(); }
    NRef<NString> remoteDesktopName() override { return nullptr; }
    bool isInputBlocked() override { return false; }
    bool sendsKeysEncrypted() override { return false; }
    bool supportsGestures() override { return false; }
    bool isInputReady() override { return true; }
    NRef<NDictionary> connectionStatistics() override { return stats; }

    // What was sent, joined by spaces; cleared by each call.
    std::string take() {
        std::string joined;
        for (const std::string& s : sent) joined += (joined.empty() ? "" : " ") + s;
        sent.clear();
        return joined;
    }

    NRef<NDictionary> stats;
    bool mac = false;
    int failAfter = -1;  // sends that still succeed; then every send fails (-1: never)
    std::vector<std::string> sent;

private:
    static std::string hex(uint32_t value) {
        char text[16];
        std::snprintf(text, sizeof text, "%04x", value);
        return text;
    }
    NResult record(const std::string& what) {
        if (failAfter == 0) return NResultFail;
        if (failAfter > 0) --failAfter;
        sent.push_back(what);
        return NResultOK;
    }
};

// A renderer of a fixed desktop size.
class FixedRenderer : public NObject, public MQDPRenderer {
    N_OBJECT(FixedRenderer)
public:
    FixedRenderer(double width, double height) : size_{width, height} {}
    void* cast(const char* token) override {
        N_CAST_AS(FixedRenderer)
        if (void* p = NObject::cast(token)) return p;
        N_CAST_AS(MQDPRenderer)
        return nullptr;
    }
    NRect desktopRect() override { return NRect{{0, 0}, size_}; }
    NIntRect frameBufferRect() override { return frameBufferRect_; }
    void setFrameBufferRect(NIntRect rect) override { frameBufferRect_ = rect; }

private:
    NSize size_;
    NIntRect frameBufferRect_{{0, 0}, {0, 0}};
};
