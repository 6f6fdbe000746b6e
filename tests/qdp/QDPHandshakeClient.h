// A handshake client under test: QDPClientAsyncImpl (made by the class factory) over a transport
// source and destination on a loopback socket, with its callbacks recorded. The test thread drives
// it with read steps, as the session thread does; the authentication-types callback answers with the
// given credentials and the sessions callback with the given choice.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "foundation/containers/NArray.h"
#include "net/NSocket.h"
#include "qdp/QDPClientAsync.h"
#include "qdp/QDPTransportDest.h"
#include "qdp/QDPTransportSrc.h"
#include "settings/QDRemoteConnectionInitArgs.h"

class HandshakeClient : public NObject {
    N_OBJECT(HandshakeClient)
public:
    // What the callbacks reported, in order: "types 5,6", "auth-error -2 text", "sessions 2",
    // "ready", "error -10104".
    std::vector<std::string> events;
    std::vector<int32_t> errors;
    bool ready = false;
    bool authError = false;
    NRef<NArray> sessions;
    NResult lastRead = NResultOK;

    NRef<QDPClientAuthCredentials> credentials;  // the answer to the auth types; none: no answer
    std::string sessionChoice;                   // the answer to several sessions
    bool listenForAuthErrors = true;             // false: refused logins go to the error callbacks
    NRef<NObject> connectionInfo;                // handed to the client with the streams

    // Takes the connected socket, makes the client and the transport and sends the hello.
    NResult start(NSocket* socket, uint8_t sessionKind = 101, const char* configURL = "qdp://config");
    // Read steps until the condition holds, a step fails or 20 s pass.
    bool driveUntil(const std::function<bool()>& condition);
    // Until ready or an error of either kind.
    bool driveToEnd();
    void stop();

    QDPClientAsync* client() { return client_.get(); }
    QDPTransportSrc* source() { return source_.get(); }
    QDPTransportDest* destination() { return destination_.get(); }
    int32_t state() { return client_ ? client_->handshakeState() : -1; }

protected:
    ~HandshakeClient() override;

private:
    static void onAuthTypes(HandshakeClient* self, NRef<NArray> types);
    static void onAuthError(HandshakeClient* self, int32_t code, NRef<NString> text, NRef<NArray> types);
    static void onSessions(HandshakeClient* self, NRef<NArray> list);
    static void onReady(HandshakeClient* self);
    static void onError(HandshakeClient* self, int32_t code);

    NRef<NSocket> socket_;
    NRef<QDPClientAsync> client_;
    NRef<QDPTransportSrc> source_;
    NRef<QDPTransportDest> destination_;
};

// Credentials of an auth type with a user name and password, or a token for the token login.
NRef<QDPClientAuthCredentials> makeCredentials(int32_t type, const char* user, const char* password,
                                               const std::vector<uint8_t>& token = {});
