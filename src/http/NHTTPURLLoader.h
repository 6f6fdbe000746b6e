// One HTTP request turned into one completion call: the loader runs the request on a client connection
// (NHTTPConnection.h), follows every redirect, collects the response and the whole body in memory and
// calls its completion callbacks once, on the connection's run loop, with (loader, status, response,
// body): status 0 and the body (empty, not null, for an empty body) on success; the failure's code, the
// response when its header had arrived, and a null body on failure. Nothing is called after cancel or
// after the loader is gone.
#pragma once

#include <cstdint>

#include "foundation/core/NObject.h"
#include "foundation/core/NResult.h"
#include "foundation/thread/NSelectorList.h"

class NData;
class NError;
class NHTTPConnection;
class NHTTPRequest;
class NHTTPResponse;
class NMutableData;
class NProxyInfo;
class NRunLoop;
class NString;
class NURL;

class NHTTPURLLoader : public NObject {
    N_OBJECT(NHTTPURLLoader)
public:
    using CompletionCallbacks =
        NCallbackList<NRef<NHTTPURLLoader>, int32_t, NRef<NHTTPResponse>, NRef<NData>>;

    static NRef<NHTTPURLLoader> loaderWithRequest(NHTTPRequest* request);
    explicit NHTTPURLLoader(NHTTPRequest* request);
    void* cast(const char* token) override;

    // Callers add their records before start.
    CompletionCallbacks& completionCallbacks() { return completionCallbacks_; }
    // An NSocketEndpoint (or NHostEndpoint) to connect to instead of the URL's host.
    void setEndpoint(NObject* endpoint);
    // Where the connection delivers its events and the callbacks run (null: the main run loop).
    void setRunLoop(NRunLoop* runLoop);
    // Passed to the connection (NHTTPConnection.h).
    void setProxy(NProxyInfo* proxy);
    void setTrustedCertificatesFile(NString* path);

    // Starts the request with a time-out for each wait: 0, or why it could not start.
    NResult start(double timeout);
    void cancel();
    NRef<NURL> URL();
    NRef<NHTTPConnection> connection() { return connection_; }

protected:
    ~NHTTPURLLoader() override;

private:
    void onResponse(NRef<NHTTPConnection> connection, NRef<NHTTPResponse> response);
    void onData(NRef<NHTTPConnection> connection, NRef<NMutableData> data);
    void onFinish(NRef<NHTTPConnection> connection);
    void onError(NRef<NHTTPConnection> connection, NRef<NError> error);
    void complete(int32_t status, NData* body);

    NRef<NHTTPConnection> connection_;
    NRef<NMutableData> body_;
    NRef<NHTTPRequest> request_;
    NRef<NHTTPResponse> response_;
    NRef<NObject> endpoint_;
    NRef<NRunLoop> runLoop_;
    NRef<NProxyInfo> proxy_;
    NRef<NString> trustedCertificatesFile_;
    bool completed_ = false;
    CompletionCallbacks completionCallbacks_;
};
