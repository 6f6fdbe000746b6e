// The control side of the QDP test server: the server's half of the handshake (hello, auth types,
// the Diffie-Hellman login with the credentials decrypted and checked, encryption of both
// directions, client and server information, session choice, packet mode) run as a script on a
// thread of its own, with fault knobs that break one step on purpose.
//
// The test drives the client on its own thread and reads the outcome with `finish`, which waits for
// the script. The server speaks through the project's message classes; golden bytes in the tests
// and an independent Diffie-Hellman vector guard what both sides share.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "QDPTestChannel.h"
#include "QDPTestFileChannel.h"
#include "QDPTestServer.h"
#include "QDPTestSoundChannel.h"
#include "QDPTestVideoChannel.h"
#include "qdp/QDPControlMessages.h"

class QDPTestControlServer {
public:
    enum class Fault {
        None,
        HelloShort,            // a 14-byte server hello
        HelloLong,             // a 16-byte server hello
        HelloWrongPrefix,      // "QDX001.004.000"
        UnexpectedMessage,     // an unexpected type while the client is in `unexpectedInState`
        AuthResultShort,       // a 4-byte AuthResult
        EncryptionReplyShort,  // a 4-byte EncryptionReply
        ServerInfoBroken,      // a ServerInfo whose string runs past its end
        SessionsBroken,        // Sessions that hold no property list
    };

    struct Config {
        int32_t version[3] = {1, 4, 0};
        std::vector<uint8_t> authTypes = {kQDPAuthSystemLogon};
        std::string user = "alice";
        std::string password = "Wonderland-7";
        std::string accessCode = "428 113";
        QDPBytes acceptedToken;    // the token a session-token login must show
        QDPBytes connectionKey;    // the key a cloud path handed out; none: the login's key
        int32_t refusalCode = -2;  // the AuthResult code of a refused login
        std::string refusalText = "Wrong user name or password.";
        std::string platform = "macOS";
        std::string osVersion = "14.4.1";
        std::vector<int64_t> capabilities;
        bool sendHandledMessages = true;  // false: ServerInfo ends after the version strings
        std::vector<int64_t> handledMessages = {kQDPControlSessionsRequest, kQDPControlSessionSelect,
                                                kQDPControlChannelClose, kQDPControlNotifyObserve};
        int32_t sessionCount = 1;
        int64_t roundTripTime = 12345;             // sent in packet mode before the echo request
        std::vector<std::string> refusedChannels;  // names whose ChannelOpen is confirmed with -1
        Fault fault = Fault::None;
        int32_t unexpectedInState = 0;
        bool acceptIssuedTokens = true;  // session mode: a token issued at one login opens the next  // the
                                         // client's state (1...7) for Fault::UnexpectedMessage
    };

    // What the script saw.
    struct Outcome {
        NResult status = NResultFail;  // 0 when the script ran to its end
        int32_t authType = -1;
        std::string name;
        std::string secret;
        bool loginAccepted = false;
        QDPBytes issuedToken;
        QDPBytes key;  // the login's derived key
        QDPControlMessageClientInfo clientInfo;
        bool sessionSelected = false;
        std::string selectedSession;
        bool packetMode = false;  // the client answered an echo request on channel 0 in packet mode
    };

    explicit QDPTestControlServer(Config config,
                                  QDPTestServer::Transport transport = QDPTestServer::Transport::TCP);
    ~QDPTestControlServer();
    QDPTestControlServer(const QDPTestControlServer&) = delete;
    QDPTestControlServer& operator=(const QDPTestControlServer&) = delete;

    QDPTestServer& server() { return server_; }
    // Connects a client socket and starts the script on its thread: the client's socket, or null.
    NRef<NSocket> connectAndStart();
    // Waits for the script and answers what it saw.
    Outcome finish();

    // Session mode, for clients that connect by themselves (a session's connector, to
    // `server().endpoint()`): as a computer's side does, the thread accepts every connection that
    // comes and serves each on a thread of its own at the same time (a viewer and its file manager's
    // second connection, or a reconnect beside the connection it replaces until that one ends): the
    // handshake, then channel opens confirmed, server errors and abrupt drops on command, until the
    // client leaves. A token issued at one login is accepted at the next. The channel sides are
    // shared: each is served by the connection that opened it last. Ends with `stopServing` or the
    // destructor.
    void serve();
    // A channel's server side for the serving thread (before `serve`).
    void addChannel(std::shared_ptr<QDPTestChannel> channel) { channels_.push_back(std::move(channel)); }
    void stopServing();
    // Commands carried out by the serving threads on every connection they serve now.
    void dropConnection();
    void sendServerError(int32_t code);
    // The connections being served now.
    int32_t connectionsServing();
    // The SOUND channel's side for the served connections (before `serve`; kept by the test).
    void setSoundChannel(QDPTestSoundChannel* sound) { sound_ = sound; }
    // Channels other than the control channel go to the handler (set before `serve`).
    void setChannelHandler(QDPTestChannelHandler* handler) { channelHandler_ = handler; }
    // What the serving thread saw: the auth type of every login in order, the connections that got
    // to packet mode, the channels opened and the reasons of the client's Close messages.
    std::vector<int32_t> loginTypes();
    int32_t sessionsServed() { return sessionsServed_; }
    int32_t channelsOpened() { return channelsOpened_; }
    std::vector<int64_t> closeReasons();
    std::vector<std::string> selectedSessions();

    // The VIDEO channel side the serving thread runs for every "VIDEO" channel (before `serve`).
    void setVideoChannel(QDPTestVideoChannel* video) { video_ = video; }

    // The session ids the Sessions message lists: "session-1", "session-2", ...
    static std::string sessionID(int32_t index);

private:
    // One connection of `serve`, served on a thread of its own with the owner's configuration and
    // channel sides; what it sees goes to the owner.
    QDPTestControlServer(QDPTestControlServer* owner, NRef<NSocket> accepted);
    void serveAccepted();
    void reapWorkers();
    Config configCopy();
    QDPBytes acceptedToken();
    void noteIssuedToken(const QDPBytes& token);

    NResult run();
    NResult expect(int32_t type, QDPBytes* body);
    bool faultIn(int32_t clientState);
    NResult sendUnexpected();
    NResult hello();
    NResult authTypes();
    NResult login();
    NResult checkLogin(const QDPBytes& loginData, const QDPBytes& serverExponent, const QDPBytes& prime);
    NResult answerLogin();
    NResult encryption();
    NResult information();
    NResult sessions();
    NResult packetMode();
    NResult echoOnChannelZero(const QDPBytes& channelZero);

    void serveLoop();
    void serveConnection();
    NResult serveIncoming(QDPBytes* control);
    NResult handleControl(QDPBytes* control);
    NResult sendControl(int32_t type, const QDPBytes& body);
    NResult sendControlStream(const QDPBytes& frames);
    bool varintFraming() const;
    QDPTestChannel* channelSide(int64_t channel);
    NResult sendChannelOutput();
    NResult toChannel(int64_t channel, const QDPBytes& payload);
    NResult serveChannel(int64_t channel, const QDPBytes& payload);
    NResult pumpChannels(bool* busy);
    NResult sendChannelBytes(int64_t channel, const QDPBytes& bytes);
    // Routes a channel's bytes from the client to its side.
    NResult routeChannel(int64_t channel, const QDPBytes& payload);

    QDPTestVideoChannel::Send channelSender();

    Config config_;
    QDPTestVideoChannel* video_ = nullptr;
    QDPTestServer server_;
    std::atomic<bool> serving_{false};
    std::atomic<bool> dropRequested_{false};
    std::atomic<int32_t> serverErrorRequested_{0};
    std::atomic<int32_t> sessionsServed_{0};
    std::atomic<int32_t> channelsOpened_{0};
    std::mutex seenMutex_;
    std::vector<int32_t> loginTypes_;
    std::vector<int64_t> closeReasons_;
    std::vector<std::string> selectedSessions_;
    Outcome outcome_;
    std::vector<std::shared_ptr<QDPTestChannel>> channels_;
    QDPTestSoundChannel* sound_ = nullptr;
    NResult pumpSound();
    QDPTestChannelHandler* channelHandler_ = nullptr;
    std::thread thread_;

    // Serving: the owner's connections, and a connection's own view.
    QDPTestControlServer* owner_ = nullptr;
    std::mutex workersMutex_;
    std::vector<std::unique_ptr<QDPTestControlServer>> workers_;
    std::atomic<bool> finished_{false};
    std::vector<QDPTestChannel*> openedSides_;  // the sides this connection opened
    bool videoOpened_ = false;
    bool soundOpened_ = false;
};
