// Shared pieces of the connection tests: settings of a computer, a loopback listener, a Wake-on-LAN
// sender that only records.
#pragma once

#include <gtest/gtest.h>

#include <mutex>
#include <string>
#include <vector>

#include "foundation/containers/NData.h"
#include "foundation/containers/NNumber.h"
#include "foundation/text/NString.h"
#include "net/NSocket.h"
#include "net/NSocketAddress.h"
#include "net/NSocketEndpoint.h"
#include "net/NWakeOnLAN.h"
#include "settings/QDConnectionTypes.h"
#include "settings/RFBServerSettings.h"
#include "settings/RFBServerSettingsKeys.h"

inline NRef<NString> text(const std::string& value) {
    return NString::stringWithUTF8String(value.c_str());
}

// A computer of the type at the address and port.
inline NRef<RFBServerSettings> computer(NString* type, const char* address, int64_t port) {
    NRef<RFBServerSettings> settings =
        RFBServerSettings::settingsWithConnectionType(type, NSTR("Box"), text(address).get(), nullptr);
    EXPECT_TRUE(settings);
    if (settings) settings->setPort(port);
    return settings;
}

// A listening TCP socket on `address` (made in the calling thread's namespace), port of the system's
// choice unless given.
struct Listener {
    NRef<NSocket> socket;
    int32_t port = 0;
};

inline Listener listenOn(const char* address, int32_t port = 0) {
    Listener listener;
    listener.socket = NSocket::tcpSocketBoundToEndpoint(
        NSocketEndpoint::endpointWithAddress(NSocketAddressPosix::addressWithUTF8String(address).get(), port)
            .get(),
        true);
    if (!listener.socket || listener.socket->listen(16).failed()) return Listener();
    listener.port = listener.socket->localEndpoint()->port();
    return listener;
}

// Records the MAC addresses it is asked to wake instead of sending anything.
class RecordingWakeOnLAN : public NWakeOnLAN {
public:
    RecordingWakeOnLAN() = default;
    NResult send(NData* mac, NSocketAddress*) override {
        std::lock_guard<std::mutex> hold(mutex_);
        sent.emplace_back(reinterpret_cast<const char*>(mac->bytes()), mac->length());
        return NResultOK;
    }
    std::vector<std::string> sentMacs() {
        std::lock_guard<std::mutex> hold(mutex_);
        return sent;
    }

private:
    std::mutex mutex_;
    std::vector<std::string> sent;
};
