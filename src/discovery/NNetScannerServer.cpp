#include "discovery/NNetScannerServer.h"

#include <utility>

#include "discovery/NNetScannerService.h"
#include "foundation/containers/NArray.h"
#include "foundation/containers/NData.h"
#include "foundation/text/NString.h"
#include "net/NSocketAddress.h"
#include "net/NSocketAddressResolver.h"

NNetScannerServer::NNetScannerServer() : services_(NMutableArray::array()) {}

void* NNetScannerServer::cast(const char* token) {
    N_CAST_AS(NNetScannerServer)
    return NObject::cast(token);
}

NRef<NNetScannerServer> NNetScannerServer::initWithString(NString* text) {
    if (!text) return nullptr;
    NRef<NNetScannerServer> server = nadoptNew(new NNetScannerServer());
    if (NRef<NSocketAddress> address = NSocketAddressPosix::addressWithString(text))
        server->addresses_ = NMutableArray::arrayWithObject(address.get());
    else
        server->name_ = text->copyString();
    return server;
}

NRef<NNetScannerServer> NNetScannerServer::initWithAddress(NSocketAddress* address) {
    NRef<NNetScannerServer> server = nadoptNew(new NNetScannerServer());
    if (address) server->addresses_ = NMutableArray::arrayWithObject(address);
    return server;
}

NRef<NNetScannerServer> NNetScannerServer::initWithAddresses(NArray* addresses) {
    NRef<NNetScannerServer> server = nadoptNew(new NNetScannerServer());
    if (addresses) server->addresses_ = NMutableArray::arrayWithArray(addresses);
    return server;
}

NRef<NString> NNetScannerServer::name() {
    NLockGuard guard(lock_);
    return name_;
}

void NNetScannerServer::setName(NString* name) {
    NRef<NString> copy = name ? name->copyString() : nullptr;
    NLockGuard guard(lock_);
    name_ = copy;
}

NRef<NString> NNetScannerServer::displayName() {
    NLockGuard guard(lock_);
    if (name_) return name_;
    if (addresses_ && addresses_->count() > 0)
        if (NSocketAddress* first = ncast<NSocketAddress>(addresses_->objectAtIndexNoRetain(0)))
            return first->stringValue();
    return nullptr;
}

NRef<NArray> NNetScannerServer::addresses() {
    NLockGuard guard(lock_);
    return addresses_ ? NArray::arrayWithArray(addresses_.get()) : nullptr;
}

NRef<NSocketAddress> NNetScannerServer::firstAddress() {
    NLockGuard guard(lock_);
    if (!addresses_ || addresses_->count() == 0) return nullptr;
    return NRef<NSocketAddress>(ncast<NSocketAddress>(addresses_->objectAtIndexNoRetain(0)));
}

void NNetScannerServer::setAddress(NSocketAddress* address) {
    NLockGuard guard(lock_);
    addresses_ = address ? NMutableArray::arrayWithObject(address) : nullptr;
}

void NNetScannerServer::setAddresses(NArray* addresses) {
    NLockGuard guard(lock_);
    addresses_ = addresses ? NMutableArray::arrayWithArray(addresses) : nullptr;
}

NRef<NArray> NNetScannerServer::services() {
    NLockGuard guard(lock_);
    return NArray::arrayWithArray(services_.get());
}

uint64_t NNetScannerServer::serviceCount() {
    NLockGuard guard(lock_);
    return services_->count();
}

void NNetScannerServer::addService(NNetScannerService* service) {
    if (!service) return;
    NLockGuard guard(lock_);
    services_->addObject(service);
}

void NNetScannerServer::addServices(NArray* services) {
    if (!services) return;
    NLockGuard guard(lock_);
    NFOREACH(NNetScannerService, service, services) {
        if (service) services_->addObject(service.get());
    }
}

void NNetScannerServer::removeService(NNetScannerService* service) {
    if (!service) return;
    NLockGuard guard(lock_);
    services_->removeObject(service);
}

void NNetScannerServer::removeServiceOfKind(int32_t kind) {
    NLockGuard guard(lock_);
    for (uint64_t i = 0; i < services_->count(); ++i) {
        NNetScannerService* service = ncast<NNetScannerService>(services_->objectAtIndexNoRetain(i));
        if (service && service->kind() == kind) {
            services_->removeObjectAtIndex(i);
            return;
        }
    }
}

NRef<NNetScannerService> NNetScannerServer::serviceOfKind(int32_t kind) {
    NLockGuard guard(lock_);
    for (uint64_t i = 0; i < services_->count(); ++i) {
        NNetScannerService* service = ncast<NNetScannerService>(services_->objectAtIndexNoRetain(i));
        if (service && service->kind() == kind) return NRef<NNetScannerService>(service);
    }
    return nullptr;
}

NRef<NNetScannerService> NNetScannerServer::serviceOfKindAndPort(int32_t kind, uint64_t port) {
    NLockGuard guard(lock_);
    for (uint64_t i = 0; i < services_->count(); ++i) {
        NNetScannerService* service = ncast<NNetScannerService>(services_->objectAtIndexNoRetain(i));
        if (service && service->kind() == kind && service->port() == port)
            return NRef<NNetScannerService>(service);
    }
    return nullptr;
}

bool NNetScannerServer::mergeService(NNetScannerService* service, bool force) {
    if (!service) return false;
    NLockGuard guard(lock_);
    NRef<NNetScannerService> existing = serviceOfKindAndPort(service->kind(), service->port());
    if (!existing) {
        services_->addObject(service);
        return true;
    }
    if (existing.get() == service) return true;
    NNetScannerServiceRFB* rfb = ncast<NNetScannerServiceRFB>(existing.get());
    if (force || (rfb && rfb->major() == 0)) {
        services_->removeObject(existing.get());
        services_->addObject(service);
        return true;
    }
    return false;
}

NRef<NString> NNetScannerServer::bonjourName() {
    NLockGuard guard(lock_);
    for (uint64_t i = 0; i < services_->count(); ++i) {
        NNetScannerService* service = ncast<NNetScannerService>(services_->objectAtIndexNoRetain(i));
        if (!service) continue;
        if (NRef<NString> instance = service->instanceName()) return instance;
    }
    return nullptr;
}

bool NNetScannerServer::isAlive() {
    NLockGuard guard(lock_);
    return alive_;
}

void NNetScannerServer::setAlive() {
    NLockGuard guard(lock_);
    alive_ = true;
}

uint32_t NNetScannerServer::echoCount() {
    NLockGuard guard(lock_);
    return echoCount_;
}

void NNetScannerServer::noteEchoSent() {
    NLockGuard guard(lock_);
    ++echoCount_;
}

bool NNetScannerServer::netbiosAnswered() {
    NLockGuard guard(lock_);
    return netbiosAnswered_;
}

void NNetScannerServer::setNetbiosAnswered() {
    NLockGuard guard(lock_);
    netbiosAnswered_ = true;
}

NRef<NString> NNetScannerServer::netbiosName() {
    NLockGuard guard(lock_);
    return netbiosName_;
}

void NNetScannerServer::setNetbiosName(NString* name) {
    NRef<NString> copy = name ? name->copyString() : nullptr;
    NLockGuard guard(lock_);
    netbiosName_ = copy;
}

NRef<NData> NNetScannerServer::macAddress() {
    NLockGuard guard(lock_);
    return macAddress_;
}

void NNetScannerServer::setMacAddress(NData* address) {
    NRef<NData> copy = address ? NData::dataWithBytes(address->bytes(), address->length()) : nullptr;
    NLockGuard guard(lock_);
    macAddress_ = copy;
}

NRef<NString> NNetScannerServer::messengerName() {
    NLockGuard guard(lock_);
    return messengerName_;
}

void NNetScannerServer::setMessengerName(NString* name) {
    NRef<NString> copy = name ? name->copyString() : nullptr;
    NLockGuard guard(lock_);
    messengerName_ = copy;
}

bool NNetScannerServer::pingAnswered() {
    NLockGuard guard(lock_);
    return pingAnswered_;
}

void NNetScannerServer::setPingAnswered(bool answered) {
    NLockGuard guard(lock_);
    pingAnswered_ = answered;
}

bool NNetScannerServer::addressPending() {
    NLockGuard guard(lock_);
    return addressPending_;
}

void NNetScannerServer::setAddressPending(bool pending) {
    NLockGuard guard(lock_);
    addressPending_ = pending;
}

NRef<NSocketLookup> NNetScannerServer::hostResolver() {
    NLockGuard guard(lock_);
    return hostResolver_;
}

void NNetScannerServer::setHostResolver(NSocketLookup* lookup) {
    NRef<NSocketLookup> held(lookup);
    NLockGuard guard(lock_);
    std::swap(hostResolver_, held);  // the old one goes after the lock is left
}

NRef<NSocketHostResolver> NNetScannerServer::nameResolver() {
    NLockGuard guard(lock_);
    return nameResolver_;
}

void NNetScannerServer::setNameResolver(NSocketHostResolver* lookup) {
    NRef<NSocketHostResolver> held(lookup);
    NLockGuard guard(lock_);
    std::swap(nameResolver_, held);
}

NRef<NString> NNetScannerServer::description() {
    NRef<NString> name;
    NRef<NArray> addresses;
    NRef<NArray> services;
    {
        NLockGuard guard(lock_);
        name = name_;
        addresses = addresses_ ? NArray::arrayWithArray(addresses_.get()) : nullptr;
        services = NArray::arrayWithArray(services_.get());
    }
    NRef<NMutableString> text = NMutableString::stringWithString(NSTR("NNetScannerServer "));
    if (name) text->appendString(name.get());
    if (addresses) {
        text->appendUTF8String("[a ");
        NRef<NString> list = addresses->description();
        text->appendString(list ? list.get() : NSTR("(null)"));
        text->appendUTF8String("]");
    }
    for (uint64_t i = 0; i < services->count(); ++i) {
        text->appendUTF8String(" SVC ");
        NObject* service = services->objectAtIndexNoRetain(i);
        NRef<NString> described = service ? service->description() : nullptr;
        text->appendString(described ? described.get() : NSTR("(null)"));
        text->appendUTF8String(";");
    }
    return text;
}
