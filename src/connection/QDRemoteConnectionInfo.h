// The texts of the connection-information panel: how long the session has been connected (without
// the time spent reconnecting), the screen resolution, and the figures of the statistics the
// connection publishes (MQDRemoteConnectionInfo): per remote display its resolution, delays,
// latency, quality, frame rate, rate and coder names; bytes and byte rates in and out, round-trip
// time, codec, encryption, transports, server formats and sound figures. It also keeps the connect
// and reconnect times and computes the byte rates. `sizeString` and `rateString` serve the
// file-transfer views too.
//
// Used on the GUI thread only. Times are seconds since the reference date. Log tag "ConnectionInfo".
#pragma once

#include <cstdint>

#include "foundation/core/NObject.h"

class NDictionary;
class NMutableArray;
class NString;
class QDRemoteConnection;

// The longest name shown whole; longer ones are cut and end in "...".
constexpr uint64_t kQDConnectionInfoNameLength = 40;
// Displays listed per connection.
constexpr int kQDConnectionInfoDisplayCount = 10;

class QDRemoteConnectionInfo : public NObject {
    N_OBJECT(QDRemoteConnectionInfo)
public:
    static NRef<QDRemoteConnectionInfo> infoWithConnection(QDRemoteConnection* connection);
    void* cast(const char* token) override;

    virtual NRef<NObject> serverInfo();
    // The computer's "name", cut after 40 characters (never inside a character).
    virtual NRef<NString> serverName();
    // The address text given, else the cloud machine uid, else the settings' display address.
    virtual NRef<NString> addressText();
    virtual NRef<NString> infoText();

    void markConnected();
    void markReconnectStart();
    void markReconnectEnd();
    void updateRates();
    void setServerInfo(NObject* serverInfo, NString* addressText);
    // The user logged in on the remote computer, as its server reported them (picture and name may
    // each be null).
    void setUserInfo(NObject* picture, NString* name);
    NRef<NString> userName();
    NRef<NObject> userPicture();
    // Seconds connected, without the reconnects.
    double connectedDuration();
    float rateIn() const { return rateIn_; }
    float rateOut() const { return rateOut_; }

    static NRef<NString> sizeString(uint64_t bytes);
    static NRef<NString> rateString(float bytesPerSecond);
    // The first `length` characters of the text (a surrogate pair counts as one), "..." appended
    // when it was longer.
    static NRef<NString> shortenedName(NString* name, uint64_t length);

protected:
    explicit QDRemoteConnectionInfo(QDRemoteConnection* connection);
    ~QDRemoteConnectionInfo() override;
    // Now, in seconds since the reference date (tests move their own clock).
    virtual double now();

private:
    void addDurationLine(NMutableArray* lines);
    void addResolutionLine(NMutableArray* lines);
    void addStatisticsLines(NMutableArray* lines, NDictionary* statistics);
    void addDisplayLines(NMutableArray* lines, NDictionary* display, NString* prefix, int64_t rtt);
    void addTransferLines(NMutableArray* lines, NDictionary* statistics);
    void addSoundLines(NMutableArray* lines, NDictionary* statistics);

    NRef<QDRemoteConnection> connection_;
    NRef<NString> addressText_;
    NRef<NObject> serverInfo_;
    NRef<NString> userName_;
    NRef<NObject> userPicture_;
    double firstConnect_ = 0;
    double reconnectStart_ = 0;
    double totalReconnect_ = 0;
    double lastSample_ = 0;
    uint64_t lastBytesIn_ = 0;
    uint64_t lastBytesOut_ = 0;
    float rateIn_ = 0;
    float rateOut_ = 0;
};
