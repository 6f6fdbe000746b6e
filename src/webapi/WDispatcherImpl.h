// The local HTTP API service (`WDispatcher` of app/QDWebAPI.h, made by the class factory under
// "WDispatcher"): it lets other programs of this computer start what a user starts from the computer
// list (observe, control, curtain, multi-viewer, chat, file transfer) over plain HTTP.
//
// Threads and flow of one request:
// - `start` (GUI thread) opens the listening sockets on the endpoint, and for 127.0.0.1 also on [::1]
//   (for 0.0.0.0 also on [::]) with the same port, then starts the "WDispatcher" thread, which runs
//   an I/O run loop with the HTTP server (http/NHTTPAsyncServer.h) until `stop`.
// - Each complete request is carried from that thread to the GUI thread (`processRequest`), checked
//   and routed there (`handleRequest`, WDispatcherRouting.cpp), and its response is posted back to the
//   listening thread, which writes it. An action a request asks for is started on the GUI thread only
//   after its response was posted, so an action that opens a window with a nested event loop never
//   holds up the answer nor runs inside another request's handling.
// - The service's lock guards only its own fields; no lock is held while requests are handled or
//   actions performed.
//
// Safety (WRequestGuard.h, WSecretGuard.h): every request is first checked for where it comes from
// (the "Host" and "Origin" fields, 403 otherwise). Without credentials set, only the user this program
// runs as is served (403 for a connection held by another user), and no change may send a stored
// secret somewhere new (403). With credentials set, every request needs Basic authentication (401
// with "WWW-Authenticate"); password checks come from one budget for all clients, a request waiting
// for its turn, taken round the waiting clients (429 when too many wait). The Dispatcher starts the
// service without credentials only on a loopback address. No answer ever carries cross-origin
// permissions; only GET, PUT, DELETE and ACTION are served (any letter case).
//
// Log tag "HTTPDispatcher".
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "app/QDWebAPI.h"
#include "discovery/QDNetScanner.h"
#include "foundation/containers/NArray.h"
#include "foundation/containers/NData.h"
#include "foundation/containers/NDictionary.h"
#include "foundation/thread/NRunLoop.h"
#include "foundation/thread/NThread.h"
#include "http/NHTTPAsyncServer.h"
#include "settings/QDCommonSettings.h"
#include "webapi/WRequestGuard.h"

// The bytes of a MAC address (shown and taken as "00:1a:...").
constexpr uint64_t kWDispatcherMACLength = 6;

class NHTTPRequest;
class NHTTPResponse;
class NMutableArray;
class QDCloudSettings;
class QDServerAction;
class QDServerList;
class RFBServerSettings;

// The HTTP status a client gets while its address is locked out after wrong passwords.
constexpr int32_t kWDispatcherStatusTooManyRequests = 429;
// The listening sockets' backlog.
constexpr int32_t kWDispatcherBacklog = 1000;

// The text as HTML (null: empty), and as one URL path segment with everything but the unreserved
// characters percent-encoded.
std::string wHTMLText(NString* text);
std::string wURLPathSegment(NString* text);

class WDispatcherImpl final : public WDispatcher {
    N_OBJECT(WDispatcherImpl)
public:
    static NObject* create();
    void* cast(const char* token) override;

    void initWithOwner(QDDispatcher* owner) override;
    NResult start() override;
    void stop() override;

    // What a routed request gives: the response, or that it waits for its turn to have its password
    // checked (no response then), and the work to do on the GUI thread once the response is on its
    // way (an action).
    struct Reply {
        NRef<NHTTPResponse> response;
        bool waitsForTurn = false;
        std::function<void()> after;
    };
    // Routes one request on the GUI thread (the checks of where it comes from and of its credentials
    // included): a response, unless the password is to be checked and `turnGiven` is false (then it
    // waits for its turn). `connection` gives the client's and this end's addresses and its user.
    Reply handleRequest(NHTTPRequest* request, NHTTPAsyncServerConnection* connection,
                        bool turnGiven = false);

    // The action type of an API action name ("ft" → "fileTransfer"), or null.
    NRef<NString> actionTypeForName(NString* name);
    // The server list the resource handlers read and change (the Dispatcher's, else the shared one);
    // a test gives one of its own before starting.
    NRef<QDServerList> serverList();
    void setServerList(QDServerList* list);
    // The run loop requests are served on (null while stopped), and the listening sockets' endpoints.
    NRef<NRunLoop> servingLoop();
    NRef<NArray> listeningEndpoints();
    // The password budget, for tests to set its clock and rate before starting.
    WAuthBudget& authBudget() { return budget_; }
    // Checks the passwords of the requests whose turn has come and answers them (GUI thread). The
    // service does so by itself whenever a turn comes; a test moving a clock of its own calls it.
    void serveTurns();
    // Requests waiting for their password's turn.
    uint64_t waitingForTurn();
    // Where the actions of ACTION requests go (empty: the server actions' `performAction`); GUI thread.
    using ActionPerformer = std::function<void(QDServerAction*)>;
    void setActionPerformer(ActionPerformer performer);

    // ---- reply forms (every handler ends in one of them) ----
    // {"error": message[, "param": param]} as JSON with the status; when param is not a JSON value,
    // the message as plain text with the status.
    static NRef<NHTTPResponse> sendError(NString* message, int32_t status, NObject* param = nullptr);
    // A reply whose response is sendError's.
    static Reply errorReply(NString* message, int32_t status, NObject* param = nullptr);
    // The first path argument when it is a string, else null.
    static NString* firstArgument(NArray* arguments);
    // The object as JSON with status 200 ("{}" for null).
    static NRef<NHTTPResponse> sendOK(NObject* object);
    static NRef<NHTTPResponse> sendObject(NObject* object);
    // A 200 answer of JSON text already written.
    static NRef<NHTTPResponse> sendJSONText(const std::string& json);
    // The same, of JSON bytes kept elsewhere (shared, not copied).
    static NRef<NHTTPResponse> sendJSONData(NData* json);
    // Plain text without a Content-Type.
    static NRef<NHTTPResponse> sendPlain(NString* text, int32_t status);
    // The HTML index page with the link to the API's documentation.
    static NRef<NHTTPResponse> sendIndexPage();
    // A generated HTML page (UTF-8) that a browser neither sniffs nor lets load or run anything.
    static NRef<NHTTPResponse> sendHTML(const std::string& page);

    // ---- how resources are named and shown (WDispatcherRepresentation.cpp) ----
    // The API protocol name of a connection type ("connectionTypeRDP" → "rdp"), or null.
    static NRef<NString> protocolName(NString* connectionType);
    // The connection type of an API protocol name, or null.
    static NRef<NString> connectionTypeForProtocol(NString* protocol);
    // The sub-settings UID of a computer's connection word: ("A1", "rdp_3390") → "A1 RDP 3390".
    static NRef<NString> subsettingsUID(NString* computer, NString* word);
    // Splits the arguments of a computer path: the computer id, the sub-settings UID of a connection
    // word, and the sub-path ("actions", "connections" or "credentials"); false for a malformed path.
    static bool parseComputerPath(NArray* arguments, NRef<NString>* computer, NRef<NString>* subsettings,
                                  NRef<NString>* subpath);
    // The connections a cloud computer offers: [{"protocol"[, "port"]}], the port only where it is not
    // the protocol's default.
    static NRef<NMutableArray> cloudConnections(QDCloudSettings* cloud);
    // A computer's settings as the API shows them: identity and internal keys left out, secrets left
    // out (only "has_password"), data as base64 and dates as ISO 8601 text. The full form turns the
    // MAC address into text and "connectionType" into "protocol"; the reduced form (a cloud
    // computer's connection) also leaves out what the cloud decides (address, ports, name, type).
    static NRef<NMutableDictionary> serverSettingsToJSON(NDictionary* settings, bool reduced,
                                                         NArray* secretKeys);
    // The keys of the object's editor form in its present state: what a change may name (besides
    // "notes", "categories", "macAddress" and other keys the object describes).
    static NRef<NMutableArray> formKeys(QDCommonSettings* settings);
    // The secrets of a computer that hold a value, in clear.
    static NRef<NMutableDictionary> credentialsOfSettings(RFBServerSettings* settings);
    // The API's actions among the server actions: [{"type"[, "protocol", "port"]}], the protocol and
    // port (detailed) from the words of the action's server UID.
    NRef<NMutableArray> actionsForServer(NArray* actions, bool detailed);
    // Any value as JSON can hold it: data as base64, dates as ISO 8601 text (UTC), other objects
    // that JSON cannot hold left out (null).
    static NRef<NObject> jsonValue(NObject* value);

private:
    WDispatcherImpl();
    ~WDispatcherImpl() override;

    static void serve(WDispatcherImpl* self);
    // Listening thread: carry the request to the GUI thread.
    void requestReceived(NRef<NHTTPAsyncServer> server, NRef<NHTTPAsyncServerConnection> connection,
                         NRef<NHTTPRequest> request);
    void serverDidFail(NRef<NHTTPAsyncServer> server, int32_t status);
    // GUI thread.
    static void processRequest(WDispatcherImpl* self, NRef<NHTTPAsyncServer> server,
                               NRef<NHTTPAsyncServerConnection> connection, NRef<NHTTPRequest> request);
    // Listening thread: write the answer.
    static void sendResponse(WDispatcherImpl* self, NRef<NHTTPResponse> response,
                             NRef<NHTTPAsyncServerConnection> connection, NRef<NHTTPAsyncServer> server);

    // Routing (WDispatcherRouting.cpp).
    // The credentials check: no response when the request may go on (or, with waitsForTurn, when it
    // is to wait for its turn), else the refusal.
    Reply checkCredentials(NHTTPRequest* request, NHTTPAsyncServerConnection* connection, bool turnGiven);
    // Posts the reply's response to the listening thread and runs its work (GUI thread).
    void answer(NHTTPAsyncServer* server, NHTTPAsyncServerConnection* connection, const Reply& reply);
    // Puts the request in line for a password check, or answers 429 when too many wait.
    void waitForTurn(NHTTPAsyncServer* server, NHTTPAsyncServerConnection* connection, NHTTPRequest* request);
    static void turnTimerFired(WDispatcherImpl* self);
    Reply handleGet(NString* resource, NMutableArray* arguments, bool html);
    Reply handlePut(NString* resource, NMutableArray* arguments, NObject* body);
    Reply handleDelete(NString* resource, NMutableArray* arguments);
    Reply handleAction(NString* resource, NMutableArray* arguments, NDictionary* query);
    // Actions (WDispatcherActions.cpp).
    Reply performComputerAction(NMutableArray* arguments, NDictionary* query);
    Reply performConnectionAction(NMutableArray* arguments);
    // Builds the server action for the computer; `logged` writes its type and parameters to the log.
    Reply performAction(NString* type, NString* serverUID, bool logged);

    // Group and list items (WDispatcherRepresentation.cpp).
    Reply listGroupItems(QDNetScanner* scanner, bool html);
    NRef<NObject> resolveGroupItem(QDNetScanner* scanner, NObject* item);
    // Reading (WDispatcherReading.cpp).
    Reply getGroups(bool html);
    Reply getGroup(NMutableArray* arguments, bool html);
    Reply getNearby(NMutableArray* arguments, bool html);
    Reply getComputer(NMutableArray* arguments);
    Reply getConnection(NMutableArray* arguments);
    Reply getCredentials(NMutableArray* arguments);
    Reply getTunnelServers(NMutableArray* arguments, bool ssh);
    // Null when secrets may be handed out (authentication is on), else the refusal.
    Reply refuseSecretsWithoutAuthentication();
    // Changing and removing (WDispatcherChanging.cpp).
    Reply putGroup(NMutableArray* arguments, NDictionary* body);
    Reply putComputer(NMutableArray* arguments, NDictionary* body);
    Reply putConnection(NMutableArray* arguments, NDictionary* body);
    Reply createConnection(NDictionary* body);
    Reply putCredentials(NMutableArray* arguments, NDictionary* body);
    Reply putTunnelServer(NMutableArray* arguments, NDictionary* body, bool ssh);
    Reply deleteGroup(NMutableArray* arguments);
    Reply deleteComputer(NMutableArray* arguments);
    Reply deleteConnection(NMutableArray* arguments);
    Reply deleteByUid(NString* resource, NMutableArray* arguments);
    // Writes the body into the settings (a copy or a new object), validates, saves and answers.
    Reply applyFields(NDictionary* body, QDCommonSettings* settings);
    // Sets (every secret key from the body, absent ones cleared) or clears the secrets and saves.
    Reply setCredentials(RFBServerSettings* settings, NDictionary* body);
    Reply clearCredentials(RFBServerSettings* settings);
    // Saves a computer through the server list and notifies its changed groups; the error reply
    // when the save failed.
    Reply saveServer(QDCommonSettings* settings, NObject* success);

    NRef<NHTTPAsyncServer> httpServer_;
    NRef<QDServerList> serverList_;
    NRef<NThread> thread_;
    NRef<NRunLoop> runLoop_;
    NRef<NArray> listeningEndpoints_;
    NRef<NMutableDictionary> actionNames_;
    NRef<NString> machineName_;
    ActionPerformer performer_;
    // Guarded by lock_: the password budget, the requests waiting for their turns (by ticket), whether a
    // timer for the next turn is set, and the credentials each user of this machine was let in with.
    struct WaitingRequest {
        NRef<NHTTPAsyncServer> server;
        NRef<NHTTPAsyncServerConnection> connection;
        NRef<NHTTPRequest> request;
    };
    WAuthBudget budget_;
    std::map<uint64_t, WaitingRequest> waiting_;
    bool turnTimerSet_ = false;
    std::map<std::string, NRef<NString>> userPasses_;
    // The last JSON list of a stored group, answered again while `holds` says nothing it shows has
    // changed: the same group with the same computers in the same order, each with the same entries
    // (QDCommonSettings::changeStamp), so a change through the window or the API is in the next
    // answer. Read and replaced only by `listGroupItems`, on the GUI thread.
    struct GroupListAnswer {
        NRef<QDNetScanner> scanner;
        std::vector<NRef<QDCommonSettings>> items;
        std::vector<QDCommonSettings::ChangeStamp> stamps;
        NRef<NData> body;
        bool holds(QDNetScanner* group, NArray* members) const;
    };
    GroupListAnswer listAnswer_;
};
