#include "http/NHTTPURLLoader.h"

#include "foundation/containers/NData.h"
#include "foundation/containers/NError.h"
#include "foundation/containers/NURL.h"
#include "foundation/thread/NRunLoop.h"
#include "http/NHTTPConnection.h"
#include "http/NHTTPRequest.h"
#include "http/NHTTPResponse.h"
#include "net/NProxyInfo.h"

NRef<NHTTPURLLoader> NHTTPURLLoader::loaderWithRequest(NHTTPRequest* request) {
    return nnew<NHTTPURLLoader>(request);
}

NHTTPURLLoader::NHTTPURLLoader(NHTTPRequest* request) : body_(NMutableData::data()), request_(request) {}

NHTTPURLLoader::~NHTTPURLLoader() {
    // The connection's records name this loader without holding it: nothing may reach it from now on.
    if (connection_) connection_->cancel();
}

void* NHTTPURLLoader::cast(const char* token) {
    N_CAST_AS(NHTTPURLLoader)
    return NObject::cast(token);
}

void NHTTPURLLoader::setEndpoint(NObject* endpoint) {
    endpoint_ = NRef<NObject>(endpoint);
}

void NHTTPURLLoader::setRunLoop(NRunLoop* runLoop) {
    runLoop_ = NRef<NRunLoop>(runLoop);
}

void NHTTPURLLoader::setProxy(NProxyInfo* proxy) {
    proxy_ = NRef<NProxyInfo>(proxy);
}

void NHTTPURLLoader::setTrustedCertificatesFile(NString* path) {
    trustedCertificatesFile_ = NRef<NString>(path);
}

NRef<NURL> NHTTPURLLoader::URL() {
    return request_ ? request_->URL() : nullptr;
}

NResult NHTTPURLLoader::start(double timeout) {
    if (connection_) connection_->cancel();
    connection_ = NHTTPConnection::connectionWithFlags(
        request_.get(), endpoint_ ? uint32_t(kNHTTPConnectionExplicitEndpoint) : 0u);
    if (!connection_) return NResultNotImplemented;
    (void)connection_->setEndpoint(endpoint_.get());  // always 0
    connection_->setRunLoop(runLoop_.get());
    connection_->setProxy(proxy_.get());
    connection_->setTrustedCertificatesFile(trustedCertificatesFile_.get());
    connection_->responseHandlers().addMethod(this, &NHTTPURLLoader::onResponse);
    connection_->dataHandlers().addMethod(this, &NHTTPURLLoader::onData);
    connection_->finishHandlers().addMethod(this, &NHTTPURLLoader::onFinish);
    connection_->errorHandlers().addMethod(this, &NHTTPURLLoader::onError);
    connection_->setRedirectHandler([](NHTTPConnection*, NHTTPRequest* proposed, NHTTPResponse*) {
        return NRef<NHTTPRequest>(proposed);
    });
    connection_->setTimeout(timeout);
    completed_ = false;
    return connection_->start();
}

void NHTTPURLLoader::cancel() {
    if (connection_) connection_->cancel();
}

void NHTTPURLLoader::onResponse(NRef<NHTTPConnection>, NRef<NHTTPResponse> response) {
    response_ = std::move(response);
}

void NHTTPURLLoader::onData(NRef<NHTTPConnection>, NRef<NMutableData> data) {
    body_->appendBytes(data->bytes(), data->length());
}

void NHTTPURLLoader::onFinish(NRef<NHTTPConnection>) {
    complete(NResultOK.code(), body_.get());
}

void NHTTPURLLoader::onError(NRef<NHTTPConnection>, NRef<NError> error) {
    complete(error ? error->code().code() : NResultFail.code(), nullptr);
}

void NHTTPURLLoader::complete(int32_t status, NData* body) {
    if (completed_) return;
    completed_ = true;
    NRef<NHTTPURLLoader> keep(this);  // a callback may release the loader's last other reference
    completionCallbacks_.perform(keep, status, response_, NRef<NData>(body));
}
