// Two small values that travel between the user interface and the protocol sessions.
//
// `QDRemoteConnectionInitArgs`: what a remote connection is made with — the computer's settings, the
// stored items they point to (the shared credential of "commonCredentialUID", the SSH server of
// "ssh.tunnelUID", the RD gateway of "rdpTsg.UID"; copies, so the connection cannot change the stored
// ones), the server list's configuration, the option flags and the viewer's auto-close time. Without
// a stored SSH server or RD gateway the computer's own inline tunnel or gateway is used.
//
// `QDPClientAuthCredentials`: the answer to a QDP authentication request — the method, a user name
// and password, or a session token. `description` never shows the password or the token.
//
// Neither is shared between threads while it is being filled; afterwards they are only read.
#pragma once

#include <cstdint>

#include "foundation/containers/NArray.h"
#include "foundation/containers/NDictionary.h"
#include "settings/QDCommonCredential.h"
#include "settings/RDGServerSettings.h"
#include "settings/RFBServerSettings.h"
#include "settings/SSHServerSettings.h"

constexpr double kQDNoViewerAutoClose = -1.0;
constexpr double kQDSecondsPerMinute = 60.0;

class QDRemoteConnectionInitArgs : public NObject {
    N_OBJECT(QDRemoteConnectionInitArgs)
public:
    QDRemoteConnectionInitArgs() = default;
    void* cast(const char* token) override;

    // For a connection: the settings, and copies of the stored items they name, found by uid among
    // the given lists (each may be null), else the inline tunnel and gateway.
    static NRef<QDRemoteConnectionInitArgs> argsForConnection(RFBServerSettings* settings,
                                                              NArray* credentials, NArray* sshServers,
                                                              NArray* gateways,
                                                              NKeychain* keychain = nullptr);
    // For the playback of a recording: the settings only.
    static NRef<QDRemoteConnectionInitArgs> argsForPlayback(RFBServerSettings* settings);

    NRef<RFBServerSettings> settings;
    NRef<QDCommonCredential> sharedCredential;
    NRef<SSHServerSettings> sshServer;
    NRef<RDGServerSettings> rdGateway;
    // The server list's configuration: host name -> array of address texts (the connector's host map).
    NRef<NDictionary> configuration;
    uint32_t options = 0;
    // One further object the remote connection keeps and never reads; none as the creators here make it.
    NRef<NObject> spare;
    // Seconds; kQDNoViewerAutoClose for none.
    double viewerAutoCloseTime = kQDNoViewerAutoClose;

    // From the application setting "viewerAutocloseTimeout" (minutes); 0 or less means none.
    void setViewerAutoCloseMinutes(double minutes);
    // The whole seconds the connection uses, or -1 for none.
    int64_t viewerAutoCloseSeconds() const;

protected:
    ~QDRemoteConnectionInitArgs() override = default;
};

class QDPClientAuthCredentials : public NObject {
    N_OBJECT(QDPClientAuthCredentials)
public:
    explicit QDPClientAuthCredentials(int32_t authType) : authType_(authType) {}
    void* cast(const char* token) override;

    int32_t authType() const { return authType_; }
    NRef<NString> username() const { return username_; }
    NRef<NString> password() const { return password_; }
    void setUsernameAndPassword(NString* username, NString* password);

    // The session token of the token method; set by the creator.
    NRef<NObject> token() const { return token_; }
    void setToken(NObject* token) { token_ = NRef<NObject>(token); }
    // Set by the creator.
    bool flag = false;

    // The same method, user name, password and token objects; the flag is false.
    NRef<NObject> copy() override;
    // "QDPClientAuthCredentials %p: type n, user <name>", the password and token as "<REDACTED>".
    NRef<NString> description() override;

protected:
    ~QDPClientAuthCredentials() override = default;

private:
    int32_t authType_;
    NRef<NString> username_;
    NRef<NString> password_;
    NRef<NObject> token_;
};
