// One request to one response: where it comes from, its credentials, its path, body and query, and
// the handler of its method; and the reply forms every handler ends in.
#include <string>

#include "app/QDPlatformHelper.h"
#include "foundation/containers/NURL.h"
#include "foundation/core/NLog.h"
#include "foundation/io/NJSON.h"
#include "foundation/text/NHTMLEscape.h"
#include "http/NHTTPRequest.h"
#include "http/NHTTPResponse.h"
#include "net/NSocket.h"
#include "net/NSocketAddress.h"
#include "webapi/WDispatcherImpl.h"

namespace {

constexpr char kWDispatcherRoutingTag[] = "HTTPDispatcher";
#define kWDispatcherAuthRequired NSTR("<html><body>Authentication required</body></html>")
#define kWDispatcherEncodeFailed NSTR("Failed to encode")
#define kWDispatcherJSONType NSTR("application/json")

}  // namespace

// ---- reply forms ----

NRef<NHTTPResponse> WDispatcherImpl::sendPlain(NString* text, int32_t status) {
    return NHTTPResponse::responseWithBodyAndStatus(text, status);
}

WDispatcherImpl::Reply WDispatcherImpl::errorReply(NString* message, int32_t status, NObject* param) {
    Reply reply;
    reply.response = sendError(message, status, param);
    return reply;
}

NString* WDispatcherImpl::firstArgument(NArray* arguments) {
    return arguments && arguments->count() > 0 ? ncast<NString>(arguments->objectAtIndexNoRetain(0))
                                               : nullptr;
}

NRef<NHTTPResponse> WDispatcherImpl::sendError(NString* message, int32_t status, NObject* param) {
    NRef<NMutableDictionary> error = NMutableDictionary::dictionary();
    error->setObjectForKey(message, NSTR("error"));
    if (param) error->setObjectForKey(param, NSTR("param"));
    NRef<NData> json = NJSON::dataWithObject(error.get());
    if (!json) return sendPlain(message, status);
    return NHTTPResponse::responseWithBodyTypeAndStatus(json.get(), kWDispatcherJSONType, status);
}

NRef<NHTTPResponse> WDispatcherImpl::sendObject(NObject* object) {
    NRef<NData> json = NJSON::dataWithObject(object);
    if (!json) return sendError(kWDispatcherEncodeFailed, 500);
    return NHTTPResponse::responseWithBodyTypeAndStatus(json.get(), kWDispatcherJSONType, 200);
}

NRef<NHTTPResponse> WDispatcherImpl::sendJSONText(const std::string& json) {
    return sendJSONData(NData::dataWithBytes(json.data(), json.size()).get());
}

NRef<NHTTPResponse> WDispatcherImpl::sendJSONData(NData* json) {
    return NHTTPResponse::responseWithBodyTypeAndStatus(json, kWDispatcherJSONType, 200);
}

NRef<NHTTPResponse> WDispatcherImpl::sendOK(NObject* object) {
    if (object) return sendObject(object);
    return sendObject(NMutableDictionary::dictionary().get());
}

NRef<NHTTPResponse> WDispatcherImpl::sendIndexPage() {
    NRef<NString> help = QDPlatformHelper::apiHelpURL();
    std::string page = "<html><head><meta charset=\"utf-8\"></head><body>";
    page += "<h1>Corvend Telvora HTTP API</h1>";
    page += "<p>Please consult with <a href=\"";
    page += nescapeHTML(help ? help->stdString(NStringEncodingUTF8) : std::string());
    page += "\">help</a> on API documentation.";
    page += "</body></html>";
    NRef<NData> bytes = NData::dataWithBytes(page.data(), page.size());
    return NHTTPResponse::responseWithBodyTypeAndStatus(bytes.get(), NSTR("text/html"), 200);
}

// ---- checks ----

WDispatcherImpl::Reply WDispatcherImpl::checkCredentials(NHTTPRequest* request,
                                                         NHTTPAsyncServerConnection* connection,
                                                         bool turnGiven) {
    NRef<NString> user;
    NRef<NString> password;
    basicAuthCredentials(&user, &password);
    if (!user || !password) return {};
    NRef<NHTTPHeader> header = request->header();
    NRef<NString> authorization = header ? header->valueForField(NSTR("Authorization")) : nullptr;
    const std::string client = wBudgetClient(connection);
    // Credentials this connection, or this user of this machine, was let in with are checked without
    // waiting: the client knows the password already (a user of this machine could read it from the
    // application settings).
    NRef<NObject> connectionInfo = connection ? connection->ownerInfo() : nullptr;
    auto* connectionPass = ncast<NString>(connectionInfo.get());
    NRef<NString> userPass;
    {
        NLockGuard guard(lock_);
        auto found = userPasses_.find(client);
        if (found != userPasses_.end()) userPass = found->second;
    }
    // (Compared plainly: only a client that knows the password has a pass to compare with.)
    const bool knownPass = authorization && (nisEqualObjects(connectionPass, authorization.get()) ||
                                             nisEqualObjects(userPass.get(), authorization.get()));
    if (authorization && !knownPass && !turnGiven) {
        Reply waits;
        waits.waitsForTurn = true;
        return waits;
    }
    if (request->isAuthorizedBasic(user.get(), password.get())) {
        if (connection) connection->setOwnerInfo(authorization.get());
        if (client.rfind("user ", 0) == 0) {
            NLockGuard guard(lock_);
            userPasses_[client] = authorization;
        }
        return {};
    }
    if (knownPass) {
        // The password has changed since: those credentials let nobody in any more.
        if (connection) connection->setOwnerInfo(nullptr);
        NLockGuard guard(lock_);
        userPasses_.erase(client);
    }
    Reply reply;
    reply.response = sendPlain(kWDispatcherAuthRequired, 401);
    reply.response->header()->setValueForField(NSTR("WWW-Authenticate"), NSTR("Basic realm=\"realm\""));
    if (authorization)
        nlog(kWDispatcherRoutingTag, this, kNLogLevelWarn, "wrong credentials from %s.", client.c_str());
    return reply;
}

WDispatcherImpl::Reply WDispatcherImpl::handleRequest(NHTTPRequest* request,
                                                      NHTTPAsyncServerConnection* connection,
                                                      bool turnGiven) {
    Reply reply;
    if (!request) {
        reply.response = sendError(NSTR("Bad request"), 400);
        return reply;
    }
    // Where the request comes from, before anything else.
    NRef<NSocket> socket = connection ? connection->socket() : nullptr;
    NRef<NSocketEndpoint> local = socket ? socket->localEndpoint() : nullptr;
    NRef<NString> machine;
    {
        NLockGuard guard(lock_);
        machine = machineName_;
    }
    const WRequestSource source =
        wCheckRequestSource(request, local ? local->addressNoRetain() : nullptr, local ? local->port() : -1,
                            hasBasicAuthCredentials(), machine.get());
    if (source != WRequestSource::kAllowed) {
        const bool host = source == WRequestSource::kForeignHost;
        nlog(kWDispatcherRoutingTag, this, kNLogLevelWarn, "refused a request from a foreign %s.",
             host ? "host" : "origin");
        reply.response = sendError(host ? NSTR("Host not allowed") : NSTR("Origin not allowed"), 403);
        return reply;
    }
    // Without a password only the user this program runs as is served.
    if (!hasBasicAuthCredentials() && !wIsThisUsersConnection(connection)) {
        nlog(kWDispatcherRoutingTag, this, kNLogLevelWarn, "refused a request of another user.");
        reply.response = sendError(NSTR("User not allowed"), 403);
        return reply;
    }
    reply = checkCredentials(request, connection, turnGiven);
    if (reply.response || reply.waitsForTurn) return reply;

    // Only the API's own methods (any letter case) go further: POST, OPTIONS and the rest never
    // succeed, so a web page gets nothing from a form post or a cross-origin preflight.
    NRef<NString> method = request->method() ? request->method()->lowercaseString() : nullptr;
    const bool get = nisEqualObjects(method.get(), NSTR("get"));
    if (!get && !nisEqualObjects(method.get(), NSTR("put")) &&
        !nisEqualObjects(method.get(), NSTR("delete")) && !nisEqualObjects(method.get(), NSTR("action"))) {
        reply.response = sendError(NSTR("Unknown action"), 404);
        return reply;
    }

    NRef<NURL> url = request->URL();
    NRef<NString> path = url ? url->path() : nullptr;
    NRef<NMutableArray> arguments = NMutableArray::array();
    if (path && path->length() > 0) {
        NRef<NArray> components = path->pathComponents();
        if (components) arguments->addObjectsFromArray(components.get());
    }
    if (arguments->count() > 0 && nisEqualObjects(arguments->objectAtIndexNoRetain(0), NSTR("/")))
        arguments->removeObjectAtIndex(0);
    if (arguments->count() == 0 && get) {
        reply.response = sendIndexPage();
        return reply;
    }
    // Without a resource word the other methods answer as for an unknown resource.
    NRef<NString> resource = arguments->count() > 0
                                 ? NRef<NString>(ncast<NString>(arguments->objectAtIndexNoRetain(0)))
                                 : NRef<NString>(NSTR(""));
    if (arguments->count() > 0) arguments->removeObjectAtIndex(0);

    // Only a body declared exactly as JSON is read as JSON; one that does not parse counts as none.
    NRef<NObject> body;
    NRef<NData> bytes = request->body();
    NRef<NHTTPHeader> header = request->header();
    NRef<NString> type = header ? header->valueForField(NSTR("Content-Type")) : nullptr;
    if (bytes && bytes->length() > 0 && nisEqualObjects(type.get(), kWDispatcherJSONType))
        body = NJSON::objectWithData(bytes.get());

    NRef<NDictionary> query = url ? url->queryParameters() : nullptr;
    const bool html = query && nisEqualObjects(query->objectForKeyNoRetain(NSTR("output")), NSTR("html"));

    if (get) return handleGet(resource.get(), arguments.get(), html);
    if (nisEqualObjects(method.get(), NSTR("put")))
        return handlePut(resource.get(), arguments.get(), body.get());
    if (nisEqualObjects(method.get(), NSTR("delete"))) return handleDelete(resource.get(), arguments.get());
    return handleAction(resource.get(), arguments.get(), query.get());
}

#undef kWDispatcherAuthRequired
#undef kWDispatcherEncodeFailed
#undef kWDispatcherJSONType
