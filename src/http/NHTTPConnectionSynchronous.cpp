#include "http/NHTTPConnectionSynchronous.h"

#include "foundation/containers/NData.h"
#include "foundation/containers/NError.h"
#include "http/NHTTPRequest.h"
#include "http/NHTTPResponse.h"
#include "http/NHTTPSimpleConnection.h"

NHTTPConnectionSynchronous::NHTTPConnectionSynchronous() : body_(NMutableData::data()) {}
NHTTPConnectionSynchronous::~NHTTPConnectionSynchronous() = default;

void* NHTTPConnectionSynchronous::cast(const char* token) {
    N_CAST_AS(NHTTPConnectionSynchronous)
    return NObject::cast(token);
}

NRef<NMutableData> NHTTPConnectionSynchronous::sendSynchronousRequest(NHTTPRequest* request,
                                                                      NRef<NHTTPResponse>* response,
                                                                      NRef<NError>* error) {
    return sendSynchronousRequest(request, kNHTTPWireTimeout, nullptr, response, error);
}

NRef<NMutableData> NHTTPConnectionSynchronous::sendSynchronousRequest(NHTTPRequest* request, double timeout,
                                                                      NString* trustedFile,
                                                                      NRef<NHTTPResponse>* response,
                                                                      NRef<NError>* error) {
    NRef<NHTTPConnectionSynchronous> collector = nnew<NHTTPConnectionSynchronous>();
    NRef<NHTTPSimpleConnection> wire = nnew<NHTTPSimpleConnection>(request, false);
    wire->setTimeout(timeout);
    wire->setTrustedCertificatesFile(trustedFile);
    wire->responseHandlers().addMethod(collector.get(), &NHTTPConnectionSynchronous::onResponse);
    wire->dataHandlers().addMethod(collector.get(), &NHTTPConnectionSynchronous::onData);
    wire->finishHandlers().addMethod(collector.get(), &NHTTPConnectionSynchronous::onFinish);
    wire->errorHandlers().addMethod(collector.get(), &NHTTPConnectionSynchronous::onError);
    (void)wire->runSynchronously();  // always 0: the outcome is in the collector
    if (response) *response = collector->response_;
    if (error) *error = collector->error_;
    return collector->body_;
}

void NHTTPConnectionSynchronous::onResponse(NRef<NHTTPSimpleConnection>, NRef<NHTTPResponse> response) {
    response_ = std::move(response);
}

void NHTTPConnectionSynchronous::onData(NRef<NHTTPSimpleConnection>, NRef<NMutableData> data) {
    body_->appendBytes(data->bytes(), data->length());
}

void NHTTPConnectionSynchronous::onFinish(NRef<NHTTPSimpleConnection>) {}

void NHTTPConnectionSynchronous::onError(NRef<NHTTPSimpleConnection>, NRef<NError> error) {
    error_ = std::move(error);
}
