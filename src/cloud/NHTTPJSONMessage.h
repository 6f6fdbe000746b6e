// One request of the cloud file API and its answer. The API is built like version 2 of the Dropbox
// file API: "call" endpoints take their arguments as a JSON body and answer JSON; "content" endpoints
// carry the arguments as JSON text in a request header and the file's bytes in the body (upload) or in
// the answer (download, whose result comes back in a response header). Every message is a POST.
//
// Two services speak it, and the host of the URL alone chooses the dialect: a host that contains
// "dropbox" (case-sensitive) gets the Dropbox dialect, any other host the own service's:
//
// | | Dropbox dialect | own dialect |
// |---|---|---|
// | argument header | "Dropbox-API-Arg" | "Arg-Type: application/json", then "Quendal-API-Arg" |
// | download result header | "dropbox-api-result" | "quendal-api-result" |
// | outcome (`serviceStatus`) | the HTTP status: 200 → 0, 400 → -603, 401 → -604, other → -600 | the reply's
// "status" number, 0 without one |
//
// The answer reaches the callbacks once, on the run loop the message was given (the main run loop
// without one), as (message, reply, serviceStatus, transportStatus): the reply is the parsed JSON
// ("application/json" exactly), a property list ("application/x-plist", "application/plist"), the body
// as text (another type) or the body's data (no type); a download's reply is its result header read as
// JSON, its bytes stay in `responseData`. A transport failure gives a null reply and its code.
//
// A bearer token is sent only over "https", or over "http" to a loopback host (test services): a
// message that would carry one over plain text elsewhere is not sent and fails with NResultNoPermission.
// Bodies beyond kNHTTPJSONMessageMaxBodyLength end the exchange with NResultOverflow. The token never
// reaches the log (request descriptions show "<REDACTED>").
//
// No lock: created, sent, answered and released on its owner's run loop. Releasing it cancels the
// exchange; nothing is called after cancel.
#pragma once

#include <cstdint>

#include "foundation/containers/NData.h"
#include "foundation/containers/NDictionary.h"
#include "foundation/containers/NURL.h"
#include "foundation/core/NObject.h"
#include "foundation/core/NResult.h"
#include "foundation/text/NString.h"
#include "foundation/thread/NSelectorList.h"
#include "http/NHTTPConnection.h"
#include "http/NHTTPCookie.h"
#include "http/NHTTPResponse.h"
#include "net/NSocket.h"

class NError;
class NRunLoop;

// Message kinds.
enum : int32_t {
    kNHTTPJSONMessageUpload = 0,
    kNHTTPJSONMessageDownload = 1,
    kNHTTPJSONMessageCall = 2,
};

// Outcomes of the Dropbox dialect's HTTP statuses (they have no names in the result table).
constexpr NResult NResultCloudHTTPFailure = -600;
constexpr NResult NResultCloudHTTPBadRequest = -603;
constexpr NResult NResultCloudHTTPUnauthorized = -604;

constexpr double kNHTTPJSONMessageDefaultTimeout = 60.0;
// The most a response body may hold.
constexpr uint64_t kNHTTPJSONMessageMaxBodyLength = uint64_t(256) << 20;

class NHTTPJSONMessage : public NObject {
    N_OBJECT(NHTTPJSONMessage)
public:
    // (message, reply or null, serviceStatus, transportStatus).
    using Callbacks = NSelectorList<NRef<NHTTPJSONMessage>, NRef<NObject>, int32_t, int32_t>;

    NHTTPJSONMessage(NString* url, NDictionary* arguments, NString* token, int32_t kind);
    // A new message for the endpoint URL text; sends nothing.
    static NRef<NHTTPJSONMessage> messageWithService(NString* url, NDictionary* arguments, NString* token,
                                                     int32_t kind);
    void* cast(const char* token) override;

    // ---- configuration, before send ----
    Callbacks& callbacks() { return callbacks_; }
    template <class T, class U>
    void addCallback(T* target, void (U::*method)(NRef<NHTTPJSONMessage>, NRef<NObject>, int32_t, int32_t)) {
        callbacks_.addMethod(target, method);
    }
    void setTimeout(double seconds) { timeout_ = seconds; }
    void setBodyData(NData* data) { bodyData_ = NRef<NData>(data); }
    void setLocalChange(bool flag) { localChange_ = flag; }
    bool isLocalChange() const { return localChange_; }
    // Where the answer is delivered (null: the main run loop).
    void setRunLoop(NRunLoop* runLoop);
    // The cookies to send and to keep (null: the process-wide jar).
    void setCookieManager(NHTTPCookieManager* manager);
    // A PEM file of certificates to trust besides the system's.
    void setTrustedCertificatesFile(NString* path);

    // ---- the exchange ----
    void send();
    void cancel();
    NRef<NData> responseData() { return responseBody_; }
    NRef<NHTTPResponse> response() { return response_; }

    // ---- what it is ----
    bool isOwnService() const { return ownService_; }
    int32_t kind() const { return kind_; }
    double timeout() const { return timeout_; }
    NRef<NURL> URL() { return url_; }
    NRef<NDictionary> arguments() { return arguments_; }
    bool hasToken() const { return token_ != nullptr; }

    // 200 → 0, 400 → -603, 401 → -604, anything else → -600 (logged).
    static int32_t resultForHTTPStatus(int32_t statusCode);
    // The dialect of a URL's host: true for the own service.
    static bool isOwnServiceHost(NURL* url);
    // Whether a bearer token may travel to the URL: "https", or "http" to a loopback host.
    static bool mayCarryToken(NURL* url);
    // The reply of a finished exchange: what `onResponse` hands to the callbacks (also the fuzz
    // target's way in). `resultHeader` is the download's result header value, or null.
    static NRef<NObject> readReply(int32_t kind, NString* contentType, NString* resultHeader, NData* body,
                                   int32_t* transportStatus);
    static int32_t serviceStatusOf(bool ownService, NObject* reply, int32_t httpStatus);

protected:
    ~NHTTPJSONMessage() override;

private:
    void onSocket(NRef<NHTTPConnection> connection, NRef<NSocket> socket);
    void onResponseHead(NRef<NHTTPConnection> connection, NRef<NHTTPResponse> response);
    void onData(NRef<NHTTPConnection> connection, NRef<NMutableData> data);
    void onResponse(NRef<NHTTPConnection> connection);
    void onFailure(NRef<NHTTPConnection> connection, NRef<NError> error);
    // Posts a failure that happened before anything was sent, so the owner never hears it inside send.
    void failLater(int32_t transportStatus);
    static void deliverFailure(NHTTPJSONMessage* message, int32_t transportStatus);
    void answer(NObject* reply, int32_t serviceStatus, int32_t transportStatus);

    bool ownService_ = false;
    double timeout_ = kNHTTPJSONMessageDefaultTimeout;
    NRef<NURL> url_;
    NRef<NHTTPConnection> connection_;
    NRef<NHTTPResponse> response_;
    NRef<NMutableData> responseBody_;
    NRef<NDictionary> arguments_;
    NRef<NString> token_;
    int32_t kind_ = kNHTTPJSONMessageCall;
    NRef<NData> bodyData_;
    bool localChange_ = false;
    bool answered_ = false;
    Callbacks callbacks_;
    NRef<NRunLoop> runLoop_;
    NRef<NHTTPCookieManager> cookieManager_;
    NRef<NString> trustedCertificatesFile_;
};
