#include "discovery/NBonjourServer.h"

#include "foundation/containers/NData.h"
#include "foundation/text/NString.h"
#include "net/NSocketEndpoint.h"

void* NBonjourServer::cast(const char* token) {
    N_CAST_AS(NBonjourServer)
    return NObject::cast(token);
}

NBonjourServiceBrowser::NBonjourServiceBrowser(NBonjourServer* server, NString* type, NString* domain)
    : server_(server), type_(type), domain_(domain) {}

NBonjourServiceBrowser::~NBonjourServiceBrowser() = default;

void* NBonjourServiceBrowser::cast(const char* token) {
    N_CAST_AS(NBonjourServiceBrowser)
    return NObject::cast(token);
}

NRef<NString> NBonjourServiceBrowser::type() {
    return type_;
}

NRef<NString> NBonjourServiceBrowser::domain() {
    return domain_;
}

void NBonjourServiceBrowser::removeHandlersForTarget(MObject* target) {
    editHandlers([target](Handlers& handlers) {
        handlers.foundHandlers.removeSelectorsForTarget(target);
        handlers.lostHandlers.removeSelectorsForTarget(target);
        handlers.allForNowHandlers.removeSelectorsForTarget(target);
    });
}

NBonjourServiceResolver::NBonjourServiceResolver(NBonjourServer* server, NString* name, NString* type,
                                                 NString* domain)
    : server_(server), name_(name), type_(type), domain_(domain) {}

NBonjourServiceResolver::~NBonjourServiceResolver() = default;

void* NBonjourServiceResolver::cast(const char* token) {
    N_CAST_AS(NBonjourServiceResolver)
    return NObject::cast(token);
}

NRef<NString> NBonjourServiceResolver::name() {
    return name_;
}

NRef<NString> NBonjourServiceResolver::type() {
    return type_;
}

NRef<NString> NBonjourServiceResolver::domain() {
    return domain_;
}

void NBonjourServiceResolver::removeHandlersForTarget(MObject* target) {
    editHandlers(
        [target](Handlers& handlers) { handlers.resolvedHandlers.removeSelectorsForTarget(target); });
}
