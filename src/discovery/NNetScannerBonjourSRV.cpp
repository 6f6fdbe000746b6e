#include "discovery/NNetScannerBonjourSRV.h"

#include <string>

#include "discovery/NBonjourServer.h"
#include "discovery/NNetScannerServer.h"
#include "discovery/NNetScannerService.h"
#include "foundation/NClassFactory.h"
#include "foundation/containers/NArray.h"
#include "foundation/containers/NData.h"
#include "foundation/containers/NDictionary.h"
#include "foundation/core/NLog.h"
#include "foundation/text/NString.h"
#include "net/NSocketAddress.h"
#include "net/NSocketEndpoint.h"
#include "settings/QDConnectionTypes.h"

namespace {

const char kNNetScannerBonjourSRVTag[] = "ScannerBjrSRV";

struct BonjourSRVTypeKind {
    const char* type;
    int32_t kind;
};

const BonjourSRVTypeKind kBonjourSRVTypeKinds[] = {
    {"_rfb._tcp", kNNetScannerServiceRFB},           {"_ssh._tcp", kNNetScannerServiceSSH},
    {"_net-assistant._udp", kNNetScannerServiceARD}, {"_tarn._tcp", kNNetScannerServiceQDPTCP},
    {"_tarn._udp", kNNetScannerServiceQDPUDP},       {"_quendalagent._tcp", kNNetScannerServiceAgent},
};

// The text with a final "." (the form the records keep types and domains in).
NRef<NString> bonjourSRVWithFinalDot(NString* text) {
    if (!text || text->hasSuffix(NSTR("."))) return NRef<NString>(text);
    return text->stringByAppendingString(NSTR("."));
}

bool bonjourSRVEqual(NString* a, NString* b) {
    return a && b && a->isEqual(b);
}

}  // namespace

NNetScannerBonjourSRV::NNetScannerBonjourSRV()
    : browsers_(NMutableArray::array()),
      resolvers_(NMutableArray::array()),
      servers_(NMutableArray::array()) {
    nlog(kNNetScannerBonjourSRVTag, this, kNLogLevelInfo, "ctor.");
}

NNetScannerBonjourSRV::~NNetScannerBonjourSRV() {
    stop();
    nlog(kNNetScannerBonjourSRVTag, this, kNLogLevelDebug, "destroyed.");
}

void* NNetScannerBonjourSRV::cast(const char* token) {
    N_CAST_AS(NNetScannerBonjourSRV)
    return NNetScannerBonjour::cast(token);
}

NRef<NBonjourServer> NNetScannerBonjourSRV::bonjourServer() {
    if (server_) return server_;
    NRef<NClassFactory> factory = NClassFactory::shared();
    return factory ? factory->singletonAs<NBonjourServer>(NBonjourServer::kClass) : NRef<NBonjourServer>();
}

void NNetScannerBonjourSRV::setBonjourServer(NBonjourServer* server) {
    stop();
    server_ = NRef<NBonjourServer>(server);
}

bool NNetScannerBonjourSRV::isAvailable() {
    NRef<NBonjourServer> server = bonjourServer();
    return server && server->isReady();
}

bool NNetScannerBonjourSRV::isRunning() {
    return running_.load(std::memory_order_acquire);
}

void NNetScannerBonjourSRV::restart() {}

void NNetScannerBonjourSRV::start() {
    nlog(kNNetScannerBonjourSRVTag, this, kNLogLevelDebug, "starting.");
    stop();
    NRef<NBonjourServer> server = bonjourServer();
    if (!server) {
        nlog(kNNetScannerBonjourSRVTag, this, kNLogLevelWarn, "no DNS-SD service.");
        return;
    }
    server_ = server;
    (void)server->start();  // without DNS-SD the browsers never report; isAvailable says so
    NRef<NArray> types = serviceTypes();
    server->lockReplies();
    running_.store(true, std::memory_order_release);
    servers_->removeAllObjects();
    NFOREACH(NString, type, types) {
        if (!type) continue;
        NRef<NBonjourServiceBrowser> browser = server->createBrowser(type.get(), NSTR("local."));
        if (!browser) continue;
        browser->editHandlers([this](NBonjourServiceBrowser::Handlers& handlers) {
            handlers.foundHandlers.addFunction(this, &NNetScannerBonjourSRV::serviceFound);
            handlers.lostHandlers.addFunction(this, &NNetScannerBonjourSRV::serviceLost);
            handlers.allForNowHandlers.addFunction(this, &NNetScannerBonjourSRV::allForNow);
        });
        browser->start();
        browsers_->addObject(browser.get());
    }
    server->unlockReplies();
    nlog(kNNetScannerBonjourSRVTag, this, kNLogLevelDebug, "started.");
}

void NNetScannerBonjourSRV::stop() {
    nlog(kNNetScannerBonjourSRVTag, this, kNLogLevelDebug, "stopping.");
    if (running_.load(std::memory_order_acquire) && server_) {
        NRef<NBonjourServer> server = server_;
        server->lockReplies();
        stopLocked(server.get());
        server->unlockReplies();
    }
    nlog(kNNetScannerBonjourSRVTag, this, kNLogLevelDebug, "stopped.");
}

void NNetScannerBonjourSRV::stopLocked(NBonjourServer*) {
    running_.store(false, std::memory_order_release);
    NFOREACH(NBonjourServiceBrowser, browser, browsers_) {
        if (!browser) continue;
        browser->removeHandlersForTarget(this);
        browser->cancel();
    }
    browsers_->removeAllObjects();
    NFOREACH(NBonjourServiceResolver, resolver, resolvers_) {
        if (!resolver) continue;
        resolver->removeHandlersForTarget(this);
        resolver->cancel();
    }
    resolvers_->removeAllObjects();
}

int32_t NNetScannerBonjourSRV::setScanParams(NArray* types) {
    nlog(kNNetScannerBonjourSRVTag, this, kNLogLevelDebug, "setScanParams.");
    stop();
    replaceServiceTypes(types);
    nlog(kNNetScannerBonjourSRVTag, this, kNLogLevelDebug, "setScanParams finished.");
    return 0;
}

NRef<NArray> NNetScannerBonjourSRV::servers() {
    NRef<NBonjourServer> server = server_;
    if (server) server->lockReplies();
    NRef<NArray> copy = NArray::arrayWithArray(servers_.get());
    if (server) server->unlockReplies();
    return copy;
}

void NNetScannerBonjourSRV::notifyServersChanged() {
    NRef<NNetScannerBonjourSRV> keep(this);
    NRef<NArray> copy = NArray::arrayWithArray(servers_.get());
    reportServersChanged(copy.get());
}

int32_t NNetScannerBonjourSRV::serviceKindForType(NString* type) {
    if (!type) return -1;
    std::string text = type->stdString(NStringEncodingUTF8);
    if (!text.empty() && text.back() == '.') text.pop_back();
    for (const BonjourSRVTypeKind& entry : kBonjourSRVTypeKinds) {
        if (text == entry.type) return entry.kind;
    }
    return -1;
}

NRef<NMutableDictionary> NNetScannerBonjourSRV::parseTXTRecord(const uint8_t* bytes, uint64_t length) {
    if (!bytes || length < 2) return NRef<NMutableDictionary>();
    NRef<NMutableDictionary> entries = NMutableDictionary::dictionary();
    uint64_t position = 0;
    while (position < length) {
        const uint64_t entryLength = bytes[position];
        const uint64_t left = length - position - 1;  // the bytes after the length byte
        if (entryLength > left) break;                // runs past the end: the rest is not read
        const char* entry = reinterpret_cast<const char*>(bytes + position + 1);
        const std::string text(entry, entryLength);
        const size_t equals = text.find('=');
        // Exactly one "=": the key before it, the value (perhaps empty) after it.
        if (equals != std::string::npos && text.find('=', equals + 1) == std::string::npos) {
            NRef<NString> key = NString::stringWithBytes(entry, equals, NStringEncodingUTF8);
            NRef<NString> value =
                NString::stringWithBytes(entry + equals + 1, entryLength - equals - 1, NStringEncodingUTF8);
            if (key && value) entries->setObjectForKey(value.get(), key.get());
        }
        position += entryLength + 1;
    }
    return entries;
}

void NNetScannerBonjourSRV::serviceFound(NNetScannerBonjourSRV* self, NRef<NBonjourServiceBrowser>,
                                         NRef<NString> name, NRef<NString> type, NRef<NString> domain) {
    if (!name || !type || !domain || !self->server_) return;
    NRef<NBonjourServiceResolver> resolver =
        self->server_->createResolver(name.get(), type.get(), domain.get());
    if (!resolver) return;
    resolver->editHandlers([self](NBonjourServiceResolver::Handlers& handlers) {
        handlers.resolvedHandlers.addFunction(self, &NNetScannerBonjourSRV::serviceResolved);
    });
    self->resolvers_->addObject(resolver.get());
    resolver->start();
}

void NNetScannerBonjourSRV::serviceLost(NNetScannerBonjourSRV* self, NRef<NBonjourServiceBrowser>,
                                        NRef<NString> name, NRef<NString> type, NRef<NString> domain) {
    // The instance's resolvers end with it.
    for (uint64_t i = self->resolvers_->count(); i-- > 0;) {
        NRef<NBonjourServiceResolver> resolver =
            ncast<NBonjourServiceResolver>(self->resolvers_->objectAtIndex(i));
        if (!resolver || !bonjourSRVEqual(resolver->name().get(), name.get()) ||
            !bonjourSRVEqual(resolver->type().get(), type.get()) ||
            !bonjourSRVEqual(resolver->domain().get(), domain.get()))
            continue;
        resolver->removeHandlersForTarget(self);
        resolver->cancel();
        self->resolvers_->removeObjectAtIndex(i);
    }
    NRef<NString> dottedType = bonjourSRVWithFinalDot(type.get());
    NRef<NString> dottedDomain = bonjourSRVWithFinalDot(domain.get());
    const uint64_t count = self->servers_->count();
    for (uint64_t i = 0; i < count; ++i) {
        NRef<NNetScannerServer> server = ncast<NNetScannerServer>(self->servers_->objectAtIndex(i));
        if (!server) continue;
        NRef<NNetScannerService> found;
        NFOREACH(NNetScannerService, service, server->services()) {
            if (service && bonjourSRVEqual(service->instanceName().get(), name.get()) &&
                bonjourSRVEqual(service->domain().get(), dottedDomain.get()) &&
                bonjourSRVEqual(service->serviceType().get(), dottedType.get())) {
                found = service;
                break;
            }
        }
        if (!found) continue;
        server->removeService(found.get());
        if (server->serviceCount() == 0) self->servers_->removeObjectAtIndex(i);
        break;
    }
    self->notifyServersChanged();
}

void NNetScannerBonjourSRV::allForNow(NNetScannerBonjourSRV* self, NRef<NBonjourServiceBrowser>) {
    nlog(kNNetScannerBonjourSRVTag, self, kNLogLevelDebug, "all for now.");
}

void NNetScannerBonjourSRV::serviceResolved(NNetScannerBonjourSRV* self, NRef<NBonjourServiceResolver>,
                                            NRef<NString> name, NRef<NString> type, NRef<NString> domain,
                                            NRef<NString> host, NRef<NData> txt,
                                            NRef<NSocketEndpoint> endpoint) {
    if (!endpoint || !host || !name) return;
    NRef<NString> hostName = host;
    if (hostName->length() >= 6 && hostName->hasSuffix(NSTR("local")))
        hostName = hostName->stringByAppendingString(NSTR("."));
    NRef<NMutableDictionary> entries;
    bool cloudName = false;
    if (txt) entries = parseTXTRecord(static_cast<const uint8_t*>(txt->bytes()), txt->length());
    if (entries) {
        NRef<NString> uid = ncast<NString>(entries->objectForKey(NSTR("uid")));
        if (uid) {
            hostName = uid->stringByAppendingString(kQDCloudDomainSuffix);
            cloudName = true;
        }
    }
    NRef<NString> dottedType = bonjourSRVWithFinalDot(type.get());
    NRef<NString> dottedDomain = bonjourSRVWithFinalDot(domain.get());
    const int32_t kind = serviceKindForType(dottedType.get());
    const uint64_t port = static_cast<uint64_t>(endpoint->port());

    // A resolver reports again when the instance's data change: the instance's service leaves the
    // record it was in when its host, kind or port is no longer the same.
    for (uint64_t i = self->servers_->count(); i-- > 0;) {
        NRef<NNetScannerServer> server = ncast<NNetScannerServer>(self->servers_->objectAtIndex(i));
        if (!server) continue;
        const bool sameHost = bonjourSRVEqual(server->name().get(), hostName.get());
        bool removed = false;
        NFOREACH(NNetScannerService, service, server->services()) {
            if (!service || !bonjourSRVEqual(service->instanceName().get(), name.get()) ||
                !bonjourSRVEqual(service->serviceType().get(), dottedType.get()) ||
                !bonjourSRVEqual(service->domain().get(), dottedDomain.get()))
                continue;
            if (sameHost && service->kind() == kind && service->port() == port) continue;
            server->removeService(service.get());
            removed = true;
        }
        if (removed && !sameHost && server->serviceCount() == 0) self->servers_->removeObjectAtIndex(i);
    }

    NRef<NNetScannerServer> record;
    NFOREACH(NNetScannerServer, server, self->servers_) {
        if (server && bonjourSRVEqual(server->name().get(), hostName.get())) {
            record = server;
            break;
        }
    }
    if (!record) {
        record = NNetScannerServer::initWithString(hostName.get());
        if (!record) return;
        if (!cloudName) record->setAddress(endpoint->address().get());
        self->servers_->addObject(record.get());
    }
    if (kind != -1) {
        NRef<NNetScannerService> service = record->serviceOfKindAndPort(kind, port);
        if (!service) {
            service = NNetScannerService::serviceWithKind(kind, port, true, 0, 0);
            record->addService(service.get());
        }
        service->setInstanceName(name.get());
        service->setServiceType(dottedType.get());
        service->setDomain(dottedDomain.get());
        if (entries) service->setTxtRecord(entries.get());
    }
    self->notifyServersChanged();
}
