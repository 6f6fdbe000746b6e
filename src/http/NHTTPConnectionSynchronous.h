// One request, answered on the calling thread: the thread is blocked until the response and its
// whole body have arrived or the exchange failed. No redirects, no challenges, no cookies, no pooled
// connection ("Connection: Close"); a 3xx or 401 comes back like any other response.
#pragma once

#include "foundation/core/NObject.h"

class NError;
class NHTTPRequest;
class NHTTPResponse;
class NHTTPSimpleConnection;
class NMutableData;
class NString;

class NHTTPConnectionSynchronous : public NObject {
    N_OBJECT(NHTTPConnectionSynchronous)
public:
    // The body (never null; the bytes received before a failure when there was one). `response` and
    // `error` (each may be null) receive the response when its header arrived and the failure when
    // the exchange failed; the caller tells success from failure by the error.
    static NRef<NMutableData> sendSynchronousRequest(NHTTPRequest* request, NRef<NHTTPResponse>* response,
                                                     NRef<NError>* error);
    // The same with a time-out for each wait and a PEM file of certificates to trust besides the system's
    // (may be null).
    static NRef<NMutableData> sendSynchronousRequest(NHTTPRequest* request, double timeout,
                                                     NString* trustedFile, NRef<NHTTPResponse>* response,
                                                     NRef<NError>* error);

    NHTTPConnectionSynchronous();
    void* cast(const char* token) override;

protected:
    ~NHTTPConnectionSynchronous() override;

private:
    void onResponse(NRef<NHTTPSimpleConnection> wire, NRef<NHTTPResponse> response);
    void onData(NRef<NHTTPSimpleConnection> wire, NRef<NMutableData> data);
    void onFinish(NRef<NHTTPSimpleConnection> wire);
    void onError(NRef<NHTTPSimpleConnection> wire, NRef<NError> error);

    NRef<NHTTPResponse> response_;
    NRef<NMutableData> body_;
    NRef<NError> error_;
};
