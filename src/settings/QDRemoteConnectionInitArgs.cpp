// The arguments of a remote connection and the answer to a QDP authentication request.
#include "settings/QDRemoteConnectionInitArgs.h"

#include <cmath>

#include "settings/RDPSettings.h"

namespace {

// The copy of the stored item of the list whose uid is the one given, else null.
template <class T>
NRef<T> storedCopy(NArray* items, NString* uid) {
    if (!items || !uid || uid->length() == 0) return nullptr;
    for (uint64_t i = 0; i < items->count(); ++i) {
        T* item = ncast<T>(items->objectAtIndexNoRetain(i));
        if (!item || !nisEqualObjects(item->uid().get(), uid)) continue;
        NRef<NObject> copied = item->copy();
        return NRef<T>(ncast<T>(copied.get()));
    }
    return nullptr;
}

}  // namespace

void* QDRemoteConnectionInitArgs::cast(const char* token) {
    N_CAST_AS(QDRemoteConnectionInitArgs)
    return NObject::cast(token);
}

NRef<QDRemoteConnectionInitArgs> QDRemoteConnectionInitArgs::argsForPlayback(RFBServerSettings* settings) {
    NRef<QDRemoteConnectionInitArgs> args = nnew<QDRemoteConnectionInitArgs>();
    args->settings = NRef<RFBServerSettings>(settings);
    return args;
}

NRef<QDRemoteConnectionInitArgs> QDRemoteConnectionInitArgs::argsForConnection(RFBServerSettings* settings,
                                                                               NArray* credentials,
                                                                               NArray* sshServers,
                                                                               NArray* gateways,
                                                                               NKeychain* keychain) {
    NRef<QDRemoteConnectionInitArgs> args = argsForPlayback(settings);
    if (!settings) return args;
    args->sharedCredential =
        storedCopy<QDCommonCredential>(credentials, settings->commonCredentialUID().get());
    args->sshServer = storedCopy<SSHServerSettings>(sshServers, settings->sshTunnelUID().get());
    if (!args->sshServer) args->sshServer = settings->inlineSSHServerSettings();
    RDPSettings* rdp = ncast<RDPSettings>(settings);
    if (rdp) {
        args->rdGateway = storedCopy<RDGServerSettings>(gateways, rdp->stringForKey(kRFBKeyRDPTsgUID).get());
        if (!args->rdGateway) args->rdGateway = rdp->inlineGatewaySettings(keychain);
    }
    return args;
}

void QDRemoteConnectionInitArgs::setViewerAutoCloseMinutes(double minutes) {
    viewerAutoCloseTime = minutes > 0 ? minutes * kQDSecondsPerMinute : kQDNoViewerAutoClose;
}

int64_t QDRemoteConnectionInitArgs::viewerAutoCloseSeconds() const {
    if (!(viewerAutoCloseTime > 0)) return -1;
    return static_cast<int64_t>(std::floor(viewerAutoCloseTime));
}

// ---- QDP credentials ----

void* QDPClientAuthCredentials::cast(const char* token) {
    N_CAST_AS(QDPClientAuthCredentials)
    return NObject::cast(token);
}

void QDPClientAuthCredentials::setUsernameAndPassword(NString* username, NString* password) {
    username_ = NRef<NString>(username);
    password_ = NRef<NString>(password);
}

NRef<NObject> QDPClientAuthCredentials::copy() {
    NRef<QDPClientAuthCredentials> copied = nnew<QDPClientAuthCredentials>(authType_);
    copied->setUsernameAndPassword(username_.get(), password_.get());
    copied->token_ = token_;
    return copied;
}

NRef<NString> QDPClientAuthCredentials::description() {
    return NString::stringWithFormat(
        NSTR("QDPClientAuthCredentials %p: type %d, user %N, password %s, token %s"),
        static_cast<void*>(this), authType_, username_ ? username_.get() : NSTR("<none>"),
        password_ ? "<REDACTED>" : "<none>", token_ ? "<REDACTED>" : "<none>");
}
