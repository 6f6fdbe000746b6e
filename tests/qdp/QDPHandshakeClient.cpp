#include "QDPHandshakeClient.h"

#include <chrono>

#include "foundation/NClassFactory.h"
#include "foundation/containers/NData.h"
#include "foundation/containers/NNumber.h"
#include "net/NSocketStream.h"

HandshakeClient::~HandshakeClient() {
    stop();
}

NResult HandshakeClient::start(NSocket* socket, uint8_t sessionKind, const char* configURL) {
    socket_ = NRef<NSocket>(socket);
    NRef<NClassFactory> factory = NClassFactory::shared();
    client_ = factory->createObjectAs<QDPClientAsync>(QDPClientAsync::kClass);
    if (!client_) return NResultFail;
    destination_ = nnew<QDPTransportDest>();
    source_ = nnew<QDPTransportSrc>(destination_.get(), nullptr, nullptr);
    client_->setStreams(NSocketInputStream::streamWithSocket(socket).get(),
                        NSocketOutputStream::streamWithSocket(socket).get(), connectionInfo.get());
    client_->authTypesCallbacks().addFunction(this, &HandshakeClient::onAuthTypes);
    if (listenForAuthErrors) client_->authErrorCallbacks().addFunction(this, &HandshakeClient::onAuthError);
    client_->sessionsCallbacks().addFunction(this, &HandshakeClient::onSessions);
    client_->readyCallbacks().addFunction(this, &HandshakeClient::onReady);
    client_->errorCallbacks().addFunction(this, &HandshakeClient::onError);
    NRef<NString> url = configURL ? NString::stringWithUTF8String(configURL) : nullptr;
    return client_->sendClientHello(sessionKind, url.get(), source_.get(), destination_.get());
}

bool HandshakeClient::driveUntil(const std::function<bool()>& condition) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!condition()) {
        lastRead = source_->readOnce(0.05);
        if (lastRead != NResultOK || std::chrono::steady_clock::now() > deadline) return condition();
    }
    return true;
}

bool HandshakeClient::driveToEnd() {
    return driveUntil([this] { return ready || authError || !errors.empty(); });
}

void HandshakeClient::stop() {
    if (client_) {
        MCancellable* cancellable = ncast<MCancellable>(client_.get());
        if (cancellable) cancellable->cancel();
    }
    if (source_) source_->cancel();
    if (destination_) destination_->cancel();
    if (socket_) socket_->close();
    client_ = nullptr;
    source_ = nullptr;
    destination_ = nullptr;
    socket_ = nullptr;
}

void HandshakeClient::onAuthTypes(HandshakeClient* self, NRef<NArray> types) {
    std::string text = "types";
    for (uint64_t i = 0; i < types->count(); ++i)
        text += (i ? "," : " ") + std::to_string(ncast<NNumber>(types->objectAtIndexNoRetain(i))->intValue());
    self->events.push_back(text);
    if (self->credentials) self->client_->setCredentials(self->credentials.get());
}

void HandshakeClient::onAuthError(HandshakeClient* self, int32_t code, NRef<NString> text,
                                  NRef<NArray> types) {
    self->authError = true;
    self->events.push_back("auth-error " + std::to_string(code) + " " + (text ? text->UTF8String() : "null") +
                           " " + std::to_string(types ? types->count() : 0));
}

void HandshakeClient::onSessions(HandshakeClient* self, NRef<NArray> list) {
    self->sessions = list;
    self->events.push_back("sessions " + std::to_string(list ? list->count() : 0));
    NRef<NString> choice = NString::stringWithUTF8String(self->sessionChoice.c_str());
    self->client_->selectSessionAndResume(self->sessionChoice.empty() ? nullptr : choice.get());
}

void HandshakeClient::onReady(HandshakeClient* self) {
    self->ready = true;
    self->events.push_back("ready");
}

void HandshakeClient::onError(HandshakeClient* self, int32_t code) {
    self->errors.push_back(code);
    self->events.push_back("error " + std::to_string(code));
}

NRef<QDPClientAuthCredentials> makeCredentials(int32_t type, const char* user, const char* password,
                                               const std::vector<uint8_t>& token) {
    NRef<QDPClientAuthCredentials> credentials = nnew<QDPClientAuthCredentials>(type);
    NRef<NString> name = user ? NString::stringWithUTF8String(user) : nullptr;
    NRef<NString> secret = password ? NString::stringWithUTF8String(password) : nullptr;
    credentials->setUsernameAndPassword(name.get(), secret.get());
    if (!token.empty()) credentials->setToken(NData::dataWithBytes(token.data(), token.size()).get());
    return credentials;
}
