// The custom method ACTION: starts what a user starts from the computer list (observe, control,
// curtain, multi-viewer, chat, file transfer) for a cloud computer or a stored connection. The
// request is answered once the action is valid; the action itself runs after the answer was posted.
#include <string>
#include <utility>

#include "app/QDServerActions.h"
#include "foundation/core/NLog.h"
#include "http/NHTTPResponse.h"
#include "servers/QDServerList.h"
#include "webapi/WDispatcherImpl.h"

namespace {

constexpr char kWDispatcherActionsTag[] = "HTTPDispatcher";
constexpr long kWDispatcherMinPort = 1;
constexpr long kWDispatcherMaxPort = 65535;

}  // namespace

void WDispatcherImpl::setActionPerformer(ActionPerformer performer) {
    NLockGuard guard(lock_);
    performer_ = std::move(performer);
}

WDispatcherImpl::Reply WDispatcherImpl::handleAction(NString* resource, NMutableArray* arguments,
                                                     NDictionary* query) {
    if (nisEqualObjects(resource, NSTR("computer"))) return performComputerAction(arguments, query);
    if (nisEqualObjects(resource, NSTR("connection"))) return performConnectionAction(arguments);
    Reply reply;
    reply.response = sendError(NSTR("unknown path for ACTION"), 404);
    return reply;
}

WDispatcherImpl::Reply WDispatcherImpl::performComputerAction(NMutableArray* arguments, NDictionary* query) {
    Reply reply;
    if (!arguments || arguments->count() < 2) {
        reply.response = sendError(NSTR("Missing computer ID and/or action"), 404);
        return reply;
    }
    auto* computer = ncast<NString>(arguments->objectAtIndexNoRetain(0));
    NRef<NString> type = actionTypeForName(ncast<NString>(arguments->objectAtIndexNoRetain(1)));
    if (!computer || !type) {
        reply.response = sendError(NSTR("Wrong action"), 400);
        return reply;
    }
    NObject* protocol = query ? query->objectForKeyNoRetain(NSTR("protocol")) : nullptr;
    NString* word = nullptr;
    if (!protocol)
        word = NSTR("TARN");
    else if (nisEqualObjects(protocol, NSTR("rdp")))
        word = NSTR("RDP");
    else if (nisEqualObjects(protocol, NSTR("vnc")))
        word = NSTR("VNC");
    if (!word) {
        reply.response = sendError(NSTR("Wrong protocol"), 400);
        return reply;
    }
    NRef<NMutableString> serverUID = NMutableString::string();
    serverUID->appendString(computer);
    serverUID->appendUTF8String(" ");
    serverUID->appendString(word);
    if (NObject* value = query ? query->objectForKeyNoRetain(NSTR("port")) : nullptr) {
        // A port goes into the server UID as decimal digits only, within the TCP range.
        auto* port = ncast<NString>(value);
        const std::string digits = port ? port->stdString(NStringEncodingUTF8) : std::string();
        const bool numeric = !digits.empty() && digits.size() <= 5 &&
                             digits.find_first_not_of("0123456789") == std::string::npos;
        const long number = numeric ? std::stol(digits) : 0;
        if (number < kWDispatcherMinPort || number > kWDispatcherMaxPort) {
            reply.response = sendError(NSTR("Wrong port"), 400);
            return reply;
        }
        serverUID->appendUTF8String(" ");
        serverUID->appendString(NString::stringWithUTF8String(std::to_string(number).c_str()).get());
    }
    NRef<QDServerList> list = serverList();
    if (!list || !list->cloudSettingsForServer(serverUID.get(), nullptr)) {
        reply.response = sendError(NSTR("Computer not found"), 404);
        return reply;
    }
    return performAction(type.get(), serverUID.get(), true);
}

WDispatcherImpl::Reply WDispatcherImpl::performConnectionAction(NMutableArray* arguments) {
    Reply reply;
    if (!arguments || arguments->count() < 2) {
        reply.response = sendError(NSTR("Missing UID and/or action"), 404);
        return reply;
    }
    auto* serverUID = ncast<NString>(arguments->objectAtIndexNoRetain(0));
    NRef<NString> type = actionTypeForName(ncast<NString>(arguments->objectAtIndexNoRetain(1)));
    if (!serverUID || !type) {
        reply.response = sendError(NSTR("Wrong action"), 400);
        return reply;
    }
    NRef<QDServerList> list = serverList();
    if (!list || (!list->findServerWithUid(serverUID) && !list->cloudSettingsForServer(serverUID, nullptr))) {
        reply.response = sendError(NSTR("Connection not found"), 404);
        return reply;
    }
    return performAction(type.get(), serverUID, false);
}

WDispatcherImpl::Reply WDispatcherImpl::performAction(NString* type, NString* serverUID, bool logged) {
    NRef<NMutableDictionary> parameters = NMutableDictionary::dictionary();
    parameters->setObjectForKey(serverUID, kQDServerActionInfoServerUID);
    // The multi-viewer opens from a list of computers: this one alone.
    if (nisEqualObjects(type, kQDServerActionMultiView))
        parameters->setObjectForKey(NArray::arrayWithObjects(serverUID).get(), kQDServerActionInfoServerUIDs);
    if (logged) {
        nlog(kWDispatcherActionsTag, this, kNLogLevelDebug, "%N", type);
        nlog(kWDispatcherActionsTag, this, kNLogLevelDebug, "%N", parameters.get());
    }
    NRef<QDServerAction> action = nnew<QDServerAction>(type, parameters.get());
    Reply reply;
    reply.response = sendOK(nullptr);
    ActionPerformer performer;
    {
        NLockGuard guard(lock_);
        performer = performer_;
    }
    reply.after = [action, performer] {
        if (performer)
            performer(action.get());
        else
            QDServerActions::performAction(action.get());
    };
    return reply;
}
