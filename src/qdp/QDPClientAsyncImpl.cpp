#include "qdp/QDPClientAsyncImpl.h"

#include "connection/QDConnectorInterfaces.h"
#include "foundation/NClassFactory.h"
#include "foundation/containers/NNumber.h"
#include "foundation/core/NLog.h"
#include "net/NSocket.h"
#include "net/NSocketNUDP.h"
#include "qdp/QDPClientAuthDH2.h"
#include "qdp/QDPTransportDest.h"
#include "qdp/QDPTransportSrc.h"
#include "qdp/QDPUnlocked.h"
#include "security/NCryptStream.h"
#include "security/NDeviceInfo.h"
#include "settings/QDRemoteConnectionInitArgs.h"

namespace {

const char* const kQDPClientAsyncImplTag = "QDPClient";

NRef<NString> stringWithStd(const std::string& text) {
    return NString::stringWithStdString(text, NStringEncodingUTF8);
}

NRef<NData> utf8Data(NString* text) {
    return text ? text->dataUsingEncoding(NStringEncodingUTF8) : nullptr;
}

}  // namespace

QDPClientAsyncImpl::QDPClientAsyncImpl() = default;

NObject* QDPClientAsyncImpl::create() {
    return new QDPClientAsyncImpl();
}

QDPClientAsyncImpl::~QDPClientAsyncImpl() {
    NLockGuard guard(lock_);
    cancelInternal();
    // The source may outlive this client: it must not call back into it.
    if (source_) source_->controlMessageListeners.removeSelectorsForTarget(this);
    nlog(kQDPClientAsyncImplTag, nullptr, kNLogLevelDebug, "~QDPClientAsyncImpl %p",
         static_cast<void*>(this));
}

void* QDPClientAsyncImpl::cast(const char* token) {
    N_CAST_AS(QDPClientAsyncImpl)
    N_CAST_AS(QDPClientAsync)
    N_CAST_AS(QDPClientBase)
    N_CAST_AS(MCancellable)
    return NObject::cast(token);
}

// ---- the public operations ----

void QDPClientAsyncImpl::setStreams(NInputStream* input, NOutputStream* output, NObject* connectionInfo) {
    NLockGuard guard(lock_);
    input_ = NRef<NInputStream>(input);
    output_ = NRef<NOutputStream>(output);
    connectionInfo_ = NRef<NObject>(connectionInfo);
    MQDPConnectionKey* keyInfo = ncast<MQDPConnectionKey>(connectionInfo);
    NRef<NData> key = keyInfo ? keyInfo->streamKey() : nullptr;
    // The cloud's peer data path brings the gateway's key.
    MQDHyperConnectionInfo* path = key ? nullptr : ncast<MQDHyperConnectionInfo>(connectionInfo);
    if (path) key = path->streamKey();
    if (key) streamKey_ = key;
}

NRef<NObject> QDPClientAsyncImpl::connectionInfo() {
    NLockGuard guard(lock_);
    return connectionInfo_;
}

bool QDPClientAsyncImpl::isCancelled() {
    NLockGuard guard(lock_);
    return cancelled_;
}

std::vector<int32_t> QDPClientAsyncImpl::serverVersion() {
    NLockGuard guard(lock_);
    return {version_[0], version_[1], version_[2]};
}

void QDPClientAsyncImpl::cancel() {
    NLockGuard guard(lock_);
    if (cancelled_ || stopped_) return;
    cancelled_ = true;
    cancelInternal();
}

void QDPClientAsyncImpl::cancelInternal() {
    nlog(kQDPClientAsyncImplTag, nullptr, kNLogLevelDebug, "cancelInternal");
    if (input_) input_->cancel();
    if (output_) output_->cancel();
}

NRef<QDPTransportSrc> QDPClientAsyncImpl::transportSource() {
    NLockGuard guard(lock_);
    return source_;
}

NRef<QDPTransportDest> QDPClientAsyncImpl::transportDestination() {
    NLockGuard guard(lock_);
    return destination_;
}

void QDPClientAsyncImpl::setClientCapabilities(const std::vector<int64_t>& codes) {
    NLockGuard guard(lock_);
    clientCapabilities_ = codes;
}

void QDPClientAsyncImpl::controlListener(QDPClientAsyncImpl* self, int32_t type, NRef<NData> body) {
    self->handleControlMessage(type, body ? body->bytes() : nullptr, body ? body->length() : 0);
}

NResult QDPClientAsyncImpl::sendClientHello(uint8_t sessionKind, NString* configURL, QDPTransportSrc* source,
                                            QDPTransportDest* destination) {
    NLockGuard guard(lock_);
    nlog(kQDPClientAsyncImplTag, nullptr, kNLogLevelDebug, "sending client hello async");
    configURL_ = NRef<NString>(configURL);
    destination_ = NRef<QDPTransportDest>(destination);
    destination_->replaceOutputStream(output_.get(), false);
    source_ = NRef<QDPTransportSrc>(source);
    source_->controlMessageListeners.addFunction(this, &QDPClientAsyncImpl::controlListener);
    source_->replaceStreams(input_.get());
    QDPBytes body;
    QDPControlMessageClientHello().encode(body);
    NResult r = writeControlMessage(kQDPControlClientHello, body);
    sessionKind_ = sessionKind;
    state_ = kStateHello;
    return r;
}

NResult QDPClientAsyncImpl::closeWithReason(int64_t reason) {
    NLockGuard guard(lock_);
    QDPBytes body;
    QDPControlMessageClose{reason}.encode(body);
    NResult r = writeControlMessage(kQDPControlClose, body);
    stopped_ = true;
    NRef<NClassFactory> factory = NClassFactory::shared();
    factory->releaseAfterDelay(this, kCloseReleaseDelay);
    return r;
}

NRef<NData> QDPClientAsyncImpl::sessionToken() {
    NLockGuard guard(lock_);
    return sessionToken_;
}

NRef<NInputStream> QDPClientAsyncImpl::inputStream() {
    NLockGuard guard(lock_);
    return input_;
}

NRef<NOutputStream> QDPClientAsyncImpl::outputStream() {
    NLockGuard guard(lock_);
    return output_;
}

NRef<NString> QDPClientAsyncImpl::serverPlatform() {
    NLockGuard guard(lock_);
    return stringWithStd(serverInfo_.platform);
}

NRef<NString> QDPClientAsyncImpl::serverOSVersion() {
    NLockGuard guard(lock_);
    return stringWithStd(serverInfo_.osVersion);
}

std::vector<int64_t> QDPClientAsyncImpl::serverCapabilities() {
    NLockGuard guard(lock_);
    return serverInfo_.capabilities;
}

std::vector<int64_t> QDPClientAsyncImpl::serverControlMessages() {
    NLockGuard guard(lock_);
    return serverInfo_.handledMessages;
}

int64_t QDPClientAsyncImpl::lastRoundTripTime() {
    NLockGuard guard(lock_);
    return roundTripTime_;
}

void QDPClientAsyncImpl::setCredentials(NObject* credentials) {
    NLockGuard guard(lock_);
    QDPClientAuthCredentials* given = ncast<QDPClientAuthCredentials>(credentials);
    NRef<NObject> copy = given ? given->copy() : nullptr;
    credentials_ = NRef<QDPClientAuthCredentials>(ncast<QDPClientAuthCredentials>(copy.get()));
    requestAuth();
}

void QDPClientAsyncImpl::selectSessionAndResume(NString* sessionID) {
    NLockGuard guard(lock_);
    if (state_ != kStateSessions) {
        nlog(kQDPClientAsyncImplTag, nullptr, kNLogLevelDebug, "ignoring session choice in state %d", state_);
        return;
    }
    selectSession(sessionID);
    if (source_) source_->resume();
}

NResult QDPClientAsyncImpl::sendControlValue63(int64_t value) {
    NLockGuard guard(lock_);
    QDPBytes body;
    QDPControlMessageControlValue63{value}.encode(body);
    return writeControlMessage(kQDPControlValue63, body);
}

NResult QDPClientAsyncImpl::sendNotifyObserve(bool observe) {
    NLockGuard guard(lock_);
    if (!serverInfo_.handles(kQDPControlNotifyObserve)) {
        nlog(kQDPClientAsyncImplTag, nullptr, kNLogLevelDebug,
             "ignoring notify observe %d since server does not support it", int32_t(observe ? 1 : 0));
        return NResultOK;
    }
    QDPBytes body;
    QDPControlMessageNotifyObserve{observe}.encode(body);
    return writeControlMessage(kQDPControlNotifyObserve, body);
}

NRef<NString> QDPClientAsyncImpl::serverErrorText() {
    NLockGuard guard(lock_);
    return serverErrorText_ ? serverErrorText_ : NRef<NString>(NSTR("N/A"));
}

int32_t QDPClientAsyncImpl::handshakeState() {
    NLockGuard guard(lock_);
    return state_;
}

NRef<NData> QDPClientAsyncImpl::streamKey() {
    NLockGuard guard(lock_);
    return streamKey_;
}

// ---- writing and failing ----

NResult QDPClientAsyncImpl::writeControlMessage(int32_t type, const QDPBytes& body) {
    if (source_ && destination_) return destination_->writeControlMessage(type, body.data(), body.size());
    // Before the transport exists the client frames the message itself.
    QDPBytes frame;
    NResult r = qdpAppendFramedMessage(frame, varintFraming_, type, body.data(), body.size());
    NRef<NOutputStream> output = output_;
    if (r != NResultOK || !output) return r != NResultOK ? r : NResultNotReady;
    QDPUnlocked unlocked(lock_);
    return output->write(frame.data(), frame.size());
}

void QDPClientAsyncImpl::failWithError(NResult code) {
    if (cancelled_ || stopped_) return;
    cancel();
    serverErrorText_ = nullptr;
    errorCallbacks_.perform(code.code());
}

void QDPClientAsyncImpl::reportServerError(int32_t code, NString* text) {
    if (cancelled_ || stopped_) return;
    serverErrorText_ = NRef<NString>(text);
    errorCallbacks_.perform(code);
}

void QDPClientAsyncImpl::unexpectedMessage(int32_t type) {
    nlog(kQDPClientAsyncImplTag, nullptr, kNLogLevelDebug, "unexpected message %d", type);
    if (state_ <= kStateLogin) state_ = kStateError;
    failWithError(NResultQDPUnexpectedMessage);
}

// ---- the message handler ----

void QDPClientAsyncImpl::handleControlMessage(int32_t type, const uint8_t* bytes, uint64_t length) {
    NLockGuard guard(lock_);
    if (type == kQDPControlEchoRequest) {
        (void)writeControlMessage(kQDPControlEchoReply, {});  // a broken stream shows on the reading side
        return;
    }
    if (type == kQDPControlServerError) return handleServerError(bytes, length);
    struct Expected {
        int32_t state;
        int32_t type;
        void (QDPClientAsyncImpl::*handler)(const uint8_t*, uint64_t);
    };
    static const Expected kTable[] = {
        {kStateHello, kQDPControlServerHello, &QDPClientAsyncImpl::handleServerHello},
        {kStateAuthTypes, kQDPControlAuthTypes, &QDPClientAsyncImpl::handleAuthTypes},
        {kStateLogin, kQDPControlDHParameters, &QDPClientAsyncImpl::handleDHParameters},
        {kStateLogin, kQDPControlAuthResult, &QDPClientAsyncImpl::handleAuthResult},
        {kStateEncryption, kQDPControlEncryptionReply, &QDPClientAsyncImpl::handleEncryptionReply},
        {kStateServerInfo, kQDPControlServerInfo, &QDPClientAsyncImpl::handleServerInfo},
        {kStateSessions, kQDPControlSessions, &QDPClientAsyncImpl::handleSessions},
        {kStateSessionSelect, kQDPControlSessionSelectResult, &QDPClientAsyncImpl::handleSessionSelectResult},
    };
    for (const Expected& entry : kTable)
        if (entry.state == state_ && entry.type == type) return (this->*entry.handler)(bytes, length);
    switch (state_) {
        case kStateHello:
        case kStateAuthTypes:
        case kStateLogin:
        case kStateServerInfo:
        case kStateSessions:
        case kStateSessionSelect:
            return unexpectedMessage(type);
        case kStateEncryption:  // only the reply matters here
        case kStateError:
            return;
        case kStateRunning:
            return handleRunning(type, bytes, length);
        default:
            nlog(kQDPClientAsyncImplTag, nullptr, kNLogLevelDebug, "unknown state %d, failing", state_);
            return failWithError(NResultFail);
    }
}

void QDPClientAsyncImpl::handleServerError(const uint8_t* bytes, uint64_t length) {
    QDPControlMessageServerError message;
    NResult r = message.decode(bytes, length);
    if (r != NResultOK) return failWithError(r == NResultQDPMalformed ? r : NResultInsufficientData);
    NRef<NString> text = message.hasText ? stringWithStd(message.text) : nullptr;
    nlog(kQDPClientAsyncImplTag, nullptr, kNLogLevelDebug, "got server error msg: %d [%N].", message.code,
         text.get());
    reportServerError(message.code, text.get());
}

void QDPClientAsyncImpl::handleServerHello(const uint8_t* bytes, uint64_t length) {
    QDPControlMessageServerHello hello;
    NResult r = hello.decode(bytes, length);
    if (r != NResultOK) return failWithError(r == NResultInsufficientData ? r : NResultFail);
    for (int i = 0; i < 3; ++i) version_[i] = hello.version[i];
    nlog(kQDPClientAsyncImplTag, nullptr, kNLogLevelDebug, "Got server hello %d.%d.%d", version_[0],
         version_[1], version_[2]);
    enableVarintFraming();
    requestAuthTypes();
}

void QDPClientAsyncImpl::enableVarintFraming() {
    constexpr int32_t kLegacyMajor = 1;
    constexpr int32_t kLegacyMinor = 2;
    if (version_[0] < kLegacyMajor || (version_[0] == kLegacyMajor && version_[1] <= kLegacyMinor)) return;
    nlog(kQDPClientAsyncImplTag, nullptr, kNLogLevelDebug, "Switching to QDP1.3 mode");
    varintFraming_ = true;
    source_->setVarintFraming();
    destination_->setVarintFraming();
}

void QDPClientAsyncImpl::requestAuthTypes() {
    QDPBytes body;
    QDPControlMessageAuthTypesRequest{sessionKind_}.encode(body);
    if (writeControlMessage(kQDPControlAuthTypesRequest, body) != NResultOK) {
        nlog(kQDPClientAsyncImplTag, nullptr, kNLogLevelDebug, "failed to write auth types message");
        state_ = kStateError;
        return;
    }
    state_ = kStateAuthTypes;
}

void QDPClientAsyncImpl::handleAuthTypes(const uint8_t* bytes, uint64_t length) {
    QDPControlMessageAuthTypes message;
    NResult r = message.decode(bytes, length);
    if (r != NResultOK) return failWithError(r);
    NRef<NMutableArray> types = NMutableArray::array();
    for (uint8_t type : message.types) types->addObject(NNumber::numberWithInt(type).get());
    offeredAuthTypes_ = NRef<NArray>(types.get());
    authTypesCallbacks_.perform(offeredAuthTypes_);
}

void QDPClientAsyncImpl::requestAuth() {
    if (state_ != kStateAuthTypes) {
        nlog(kQDPClientAsyncImplTag, nullptr, kNLogLevelDebug, "ignoring credentials in state %d", state_);
        return;
    }
    int32_t type = credentials_ ? credentials_->authType() : -1;
    if (!qdpIsAcceptedAuthType(type)) {
        nlog(kQDPClientAsyncImplTag, nullptr, kNLogLevelDebug, "Unknown auth type %d, moving to error state",
             type);
        state_ = kStateError;
        return;
    }
    QDPBytes body;
    QDPControlMessageAuthRequest{uint8_t(type)}.encode(body);
    if (writeControlMessage(kQDPControlAuthRequest, body) != NResultOK) {
        nlog(kQDPClientAsyncImplTag, nullptr, kNLogLevelDebug, "failed to write req auth message");
        state_ = kStateError;
        return;
    }
    state_ = kStateLogin;
}

void QDPClientAsyncImpl::handleDHParameters(const uint8_t* bytes, uint64_t length) {
    QDPControlMessageDHParameters parameters;
    NResult r = parameters.decode(bytes, length);
    if (r != NResultOK) return failWithError(r);
    login_ = nnew<QDPClientAuthDH2>();
    NRef<NData> name;
    NRef<NData> secret;
    if (credentials_ && credentials_->authType() == kQDPAuthSessionToken) {
        NRef<NObject> token = credentials_->token();
        secret = NRef<NData>(ncast<NData>(token.get()));
    } else if (credentials_) {
        name = utf8Data(credentials_->username().get());
        secret = utf8Data(credentials_->password().get());
    }
    NRef<NMutableData> loginData = NMutableData::data();
    r = login_->computeResponse(parameters, name.get(), secret.get(), loginData.get());
    if (r != NResultOK) {
        // Empty login data would only tell the server that the exchange failed: end here.
        nlog(kQDPClientAsyncImplTag, nullptr, kNLogLevelDebug, "login computation failed %d", r.code());
        state_ = kStateError;
        return failWithError(r == NResultInvalidArguments ? NResultQDPMalformed : NResultFail);
    }
    QDPControlMessageDHResponse response;
    response.loginData.assign(loginData->bytes(), loginData->bytes() + loginData->length());
    QDPBytes body;
    response.encode(body);
    (void)writeControlMessage(kQDPControlDHResponse, body);  // the server's AuthResult decides
}

void QDPClientAsyncImpl::handleAuthResult(const uint8_t* bytes, uint64_t length) {
    QDPControlMessageAuthResult result;
    if (result.decode(bytes, length) != NResultOK) return failWithError(NResultQDPMalformed);
    if (result.code != 0) {
        nlog(kQDPClientAsyncImplTag, nullptr, kNLogLevelDebug, "auth error %d", result.code);
        state_ = kStateError;
        NRef<NString> text = result.hasText ? stringWithStd(result.text) : nullptr;
        if (!authErrorCallbacks_.isEmpty())
            authErrorCallbacks_.perform(result.code, text, offeredAuthTypes_);
        else if (!stopped_ && !cancelled_)
            errorCallbacks_.perform(NResultRFBAuthFailed.code());
        return;
    }
    nlog(kQDPClientAsyncImplTag, nullptr, kNLogLevelDebug, "we've authenticated");
    if (!result.token.empty()) sessionToken_ = NData::dataWithBytes(result.token.data(), result.token.size());
    if (!streamKey_) {
        nlog(kQDPClientAsyncImplTag, nullptr, kNLogLevelDebug, "reusing DH encryption key");
        if (login_)
            streamKey_ = login_->derivedKey();
        else
            nlog(kQDPClientAsyncImplTag, nullptr, kNLogLevelDebug, "no key in non-auth2");
    }
    didAuthenticate();
}

void QDPClientAsyncImpl::didAuthenticate() {
    requestEncryption();
}

void QDPClientAsyncImpl::requestEncryption() {
    nlog(kQDPClientAsyncImplTag, nullptr, kNLogLevelDebug, "requesting encryption");
    QDPBytes body;
    QDPControlMessageEncryptionRequest().encode(body);
    state_ =
        writeControlMessage(kQDPControlEncryptionRequest, body) == NResultOK ? kStateEncryption : kStateError;
}

void QDPClientAsyncImpl::handleEncryptionReply(const uint8_t* bytes, uint64_t length) {
    nlog(kQDPClientAsyncImplTag, nullptr, kNLogLevelDebug, "server replied on encryption, starting");
    if (QDPControlMessageEncryptionReply().decode(bytes, length) != NResultOK) {
        nlog(kQDPClientAsyncImplTag, nullptr, kNLogLevelDebug, "broken message");
        return failWithError(NResultQDPMalformed);
    }
    if (!streamKey_) {
        // Going on would carry the credentials' session in the clear.
        nlog(kQDPClientAsyncImplTag, nullptr, kNLogLevelDebug,
             "no stream key, refusing to continue unencrypted");
        state_ = kStateError;
        return failWithError(NResultFail);
    }
    NResult r = switchOnEncryption(streamKey_.get());
    if (r != NResultOK) {
        state_ = kStateError;
        return failWithError(r);
    }
    writeClientInfo();
}

NResult QDPClientAsyncImpl::switchOnEncryption(NData* key) {
    if (NRef<MMultichannelDest> channels = destination_->multichannel()) {
        MStreamSocketInfo* info = ncast<MStreamSocketInfo>(output_.get());
        NRef<NSocket> socket = info ? info->socket() : nullptr;
        NSocketNUDP* reliable = ncast<NSocketNUDP>(socket.get());
        if (!reliable) return NResultFail;
        NResult r = reliable->enableReadEncryption(key);
        return r == NResultOK ? reliable->enableWriteEncryption(key) : r;
    }
    NRef<NCryptInputStream> input = nnew<NCryptInputStream>(input_.get());
    NRef<NCryptOutputStream> output = nnew<NCryptOutputStream>(output_.get());
    NResult r = input->setKey(key);
    if (r == NResultOK) r = output->setKey(key);
    if (r != NResultOK) return r;
    input_ = NRef<NInputStream>(input.get());
    output_ = NRef<NOutputStream>(output.get());
    destination_->replaceOutputStream(output_.get(), false);
    source_->replaceStreams(input_.get());
    return NResultOK;
}

void QDPClientAsyncImpl::writeClientInfo() {
    nlog(kQDPClientAsyncImplTag, nullptr, kNLogLevelDebug, "writing client info");
    QDPControlMessageClientInfo info;
    if (NRef<NDeviceInfo> device = NDeviceInfo::sharedInfo()) {
        NRef<NString> platform = device->platformTag();
        NRef<NString> version = device->osVersionText();
        info.platform = platform ? platform->stdString(NStringEncodingUTF8) : std::string();
        info.osVersion = version ? version->stdString(NStringEncodingUTF8) : std::string();
    }
    info.capabilities = clientCapabilities_;
    info.configURL = configURL_ ? configURL_->stdString(NStringEncodingUTF8) : std::string();
    QDPBytes body;
    info.encode(body);
    state_ = writeControlMessage(kQDPControlClientInfo, body) == NResultOK ? kStateServerInfo : kStateError;
}

void QDPClientAsyncImpl::handleServerInfo(const uint8_t* bytes, uint64_t length) {
    QDPControlMessageServerInfo info;
    if (info.decode(bytes, length) != NResultOK) {
        nlog(kQDPClientAsyncImplTag, nullptr, kNLogLevelDebug, "broken message");
        return failWithError(NResultQDPMalformed);
    }
    serverInfo_ = info;
    if (!info.handles(kQDPControlSessionsRequest) || !info.handles(kQDPControlSessionSelect)) {
        nlog(kQDPClientAsyncImplTag, nullptr, kNLogLevelDebug, "server does not support session select");
        return finishHandshake();
    }
    nlog(kQDPClientAsyncImplTag, nullptr, kNLogLevelDebug, "performing session select");
    QDPBytes body;
    QDPControlMessageSessionsRequest().encode(body);
    state_ =
        writeControlMessage(kQDPControlSessionsRequest, body) == NResultOK ? kStateSessions : kStateError;
}

void QDPClientAsyncImpl::handleSessions(const uint8_t* bytes, uint64_t length) {
    QDPControlMessageSessions message;
    if (message.decode(bytes, length) != NResultOK) {
        nlog(kQDPClientAsyncImplTag, nullptr, kNLogLevelDebug, "broken message");
        return failWithError(NResultQDPMalformed);
    }
    sessions_ = message.sessions;
    uint64_t count = sessions_ ? sessions_->count() : 0;
    if (count == 0) {
        nlog(kQDPClientAsyncImplTag, nullptr, kNLogLevelDebug, "no sessions, doing auto select");
        return selectSession(nullptr);
    }
    if (count == 1) {
        nlog(kQDPClientAsyncImplTag, nullptr, kNLogLevelDebug, "single session, doing auto select %N",
             sessions_.get());
        NDictionary* entry = ncast<NDictionary>(sessions_->objectAtIndexNoRetain(0));
        NRef<NObject> id = entry ? entry->objectForKey(NSTR("sessionID")) : nullptr;
        return selectSession(ncast<NString>(id.get()));
    }
    nlog(kQDPClientAsyncImplTag, nullptr, kNLogLevelDebug, "%N", sessions_.get());
    source_->pause();
    sessionsCallbacks_.perform(sessions_);
}

void QDPClientAsyncImpl::selectSession(NString* sessionID) {
    if (!sessionID) return finishHandshake();
    QDPBytes body;
    QDPControlMessageSessionSelect{sessionID->stdString(NStringEncodingUTF8)}.encode(body);
    state_ =
        writeControlMessage(kQDPControlSessionSelect, body) == NResultOK ? kStateSessionSelect : kStateError;
}

void QDPClientAsyncImpl::handleSessionSelectResult(const uint8_t* bytes, uint64_t length) {
    QDPControlMessageSessionSelectResult result;
    if (result.decode(bytes, length) != NResultOK) result.result = 0;
    nlog(kQDPClientAsyncImplTag, nullptr, kNLogLevelDebug, "got session select result %d",
         int32_t(result.result));
    finishHandshake();
}

void QDPClientAsyncImpl::finishHandshake() {
    QDPBytes body;
    QDPControlMessageStartPackets().encode(body);
    (void)writeControlMessage(kQDPControlStartPackets, body);  // a broken stream shows on the reading side
    source_->setPacketMode();
    NResult r = destination_->startMultichannel();
    if (r != NResultOK) {
        state_ = kStateError;
        return failWithError(r);
    }
    state_ = kStateRunning;
    readyCallbacks_.perform();
}

void QDPClientAsyncImpl::handleRunning(int32_t type, const uint8_t* bytes, uint64_t length) {
    if (type == kQDPControlOpenConfirm) return handleOpenConfirm(bytes, length);
    if (type == kQDPControlRoundTripReport) return handleRoundTripReport(bytes, length);
    nlog(kQDPClientAsyncImplTag, nullptr, kNLogLevelDebug, "unknown message %d, failing", type);
    failWithError(NResultFail);
}

void QDPClientAsyncImpl::handleOpenConfirm(const uint8_t* bytes, uint64_t length) {
    QDPControlMessageOpenConfirm confirm;
    if (confirm.decode(bytes, length) != NResultOK) {
        failWithError(NResultQDPMalformed);
        confirm.status = 0;
    }
    NRef<QDPTransportChannelInfo> info = source_->channelInfoForId(confirm.channel);
    MQDPChannelCallback* callback = info ? ncast<MQDPChannelCallback>(info->handler()) : nullptr;
    if (!callback) {
        nlog(kQDPClientAsyncImplTag, nullptr, kNLogLevelDebug, "ignoring OpenConfirm on unknown channel %d",
             int32_t(confirm.channel));
        return;
    }
    NRef<MQDPChannelCallback> held(callback);
    held->channelDidOpen(destination_.get(), confirm.channel, confirm.status);
}

void QDPClientAsyncImpl::handleRoundTripReport(const uint8_t* bytes, uint64_t length) {
    QDPControlMessageRoundTripReport report;
    if (report.decode(bytes, length) != NResultOK) return failWithError(NResultQDPMalformed);
    roundTripTime_ = report.roundTripTime;
}
