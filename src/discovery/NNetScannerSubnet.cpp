#include "discovery/NNetScannerSubnet.h"

#include <cstring>
#include <string>

#include "discovery/NNetScannerICMP.h"
#include "discovery/NNetScannerNetBIOS.h"
#include "discovery/NNetScannerPort.h"
#include "discovery/NNetScannerServer.h"
#include "discovery/NNetScannerService.h"
#include "foundation/NClassFactory.h"
#include "foundation/NLogger.h"
#include "foundation/containers/NArray.h"
#include "foundation/containers/NDictionary.h"
#include "foundation/text/NString.h"
#include "net/NSocketAddress.h"
#include "net/NSocketAddressResolver.h"

namespace {

const char kSubnetScannerTag[] = "NNetScannerSubnet";
constexpr int64_t kLastIPv4 = 0xFFFFFFFFLL;

NRef<NSocketAddress> addressFromHostOrder(uint32_t value) {
    const uint8_t bytes[4] = {static_cast<uint8_t>(value >> 24), static_cast<uint8_t>(value >> 16),
                              static_cast<uint8_t>(value >> 8), static_cast<uint8_t>(value)};
    uint32_t networkOrder;
    std::memcpy(&networkOrder, bytes, 4);
    return NSocketAddressPosix::addressWithIPv4(networkOrder);
}

// The first IPv4 address of an array of NSocketAddress, else its first address.
NRef<NSocketAddress> preferredAddress(NArray* addresses) {
    NRef<NSocketAddress> first;
    NFOREACH(NSocketAddress, address, addresses) {
        if (!address) continue;
        if (address->family() == kNSocketAddressFamilyIPv4) return address;
        if (!first) first = address;
    }
    return first;
}

}  // namespace

NNetScannerSubnet::NNetScannerSubnet(int32_t mode) : mode_(mode) {
    setDefaults();
}

NNetScannerSubnet::~NNetScannerSubnet() {
    NLockGuard guard(lock_);
    stopAll(guard);
}

void* NNetScannerSubnet::cast(const char* token) {
    N_CAST_AS(NNetScannerSubnet)
    return NNetScanner::cast(token);
}

NRef<NNetScannerSubnet> NNetScannerSubnet::initWithHost(NString* host) {
    NRef<NNetScannerSubnet> scanner = nadoptNew(new NNetScannerSubnet(kModeHost));
    scanner->first_.text = host ? host->copyString() : nullptr;
    return scanner;
}

NRef<NNetScannerSubnet> NNetScannerSubnet::initWithRange(NString* first, NString* last) {
    NRef<NNetScannerSubnet> scanner = nadoptNew(new NNetScannerSubnet(kModeRange));
    scanner->first_.text = first ? first->copyString() : nullptr;
    scanner->second_.text = last ? last->copyString() : nullptr;
    return scanner;
}

NRef<NNetScannerSubnet> NNetScannerSubnet::initWithNetwork(NString* address, int32_t prefixLength) {
    NRef<NNetScannerSubnet> scanner = nadoptNew(new NNetScannerSubnet(kModeNetwork));
    scanner->first_.text = address ? address->copyString() : nullptr;
    scanner->prefixLength_ = prefixLength;
    return scanner;
}

NRef<NNetScannerSubnet> NNetScannerSubnet::initWithServers(NArray* servers, NDictionary* hostTable) {
    NRef<NNetScannerSubnet> scanner = nadoptNew(new NNetScannerSubnet(kModeList));
    scanner->servers_ = servers ? NMutableArray::arrayWithArray(servers) : NMutableArray::array();
    scanner->hostTable_ = NRef<NDictionary>(hostTable);
    return scanner;
}

NRef<NString> NNetScannerSubnet::parameterSummary() {
    NLockGuard guard(lock_);
    auto probe = [](bool on, int32_t port) { return on ? std::to_string(port) : std::string("off"); };
    std::string line = std::to_string(mode_) + " ";
    if (first_.text) line += first_.text->stdString(NStringEncodingUTF8);
    if (mode_ == kModeRange) line += "-" + (second_.text ? second_.text->stdString(NStringEncodingUTF8) : "");
    if (mode_ == kModeNetwork) line += "/" + std::to_string(prefixLength_);
    if (mode_ == kModeList) line += std::to_string(servers_ ? servers_->count() : 0) + " records";
    line += std::string(" ping ") + (usePing_ ? "1" : "0") + " netbios " + (useNetBIOS_ ? "1" : "0") +
            " ports " + (probePorts_ ? "1" : "0") + " live " + (probeOnlyLive_ ? "1" : "0") + " names " +
            (resolveNames_ ? "1" : "0") + " rfb " + probe(probeRFB_, rfbPort_) + " ssh " +
            probe(probeSSH_, sshPort_) + " rdp " + probe(probeRDP_, rdpPort_) + " amt " +
            probe(probeAMT_, amtPort_);
    return NString::stringWithUTF8String(line.c_str());
}

void NNetScannerSubnet::setDefaults() {
    maxHosts_ = kDefaultMaxHosts;
    usePing_ = true;
    useNetBIOS_ = false;
    probePorts_ = true;
    probeOnlyLive_ = false;
    resolveNames_ = true;
    probeRFB_ = probeSSH_ = probeRDP_ = probeAMT_ = probeARD_ = false;
    rfbPort_ = 5900;
    sshPort_ = 22;
    rdpPort_ = 3389;
    amtPort_ = 16992;
    ardPort_ = 3283;
}

void NNetScannerSubnet::setUsePing(bool use) {
    NLockGuard guard(lock_);
    usePing_ = use;
}

void NNetScannerSubnet::setUseNetBIOS(bool use) {
    NLockGuard guard(lock_);
    useNetBIOS_ = use;
}

void NNetScannerSubnet::setProbePorts(bool probe, bool onlyLive) {
    NLockGuard guard(lock_);
    probePorts_ = probe;
    probeOnlyLive_ = onlyLive;
}

void NNetScannerSubnet::setResolveNames(bool resolve) {
    NLockGuard guard(lock_);
    resolveNames_ = resolve;
}

void NNetScannerSubnet::setProbeRFB(bool enable, int32_t port) {
    NLockGuard guard(lock_);
    probeRFB_ = enable;
    rfbPort_ = port;
}

void NNetScannerSubnet::setProbeSSH(bool enable, int32_t port) {
    NLockGuard guard(lock_);
    probeSSH_ = enable;
    sshPort_ = port;
}

void NNetScannerSubnet::setProbeRDP(bool enable, int32_t port) {
    NLockGuard guard(lock_);
    probeRDP_ = enable;
    rdpPort_ = port;
}

void NNetScannerSubnet::setProbeAMT(bool enable, int32_t port) {
    NLockGuard guard(lock_);
    probeAMT_ = enable;
    amtPort_ = port;
}

void NNetScannerSubnet::setProbeARD(bool enable, int32_t port) {
    NLockGuard guard(lock_);
    probeARD_ = enable;
    ardPort_ = port;
}

bool NNetScannerSubnet::isAvailable() {
    return true;
}

bool NNetScannerSubnet::isRunning() {
    NLockGuard guard(lock_);
    return running_;
}

NRef<NArray> NNetScannerSubnet::servers() {
    NLockGuard guard(lock_);
    return servers_ ? NArray::arrayWithArray(servers_.get()) : NArray::array();
}

NRef<NArray> NNetScannerSubnet::results() {
    NLockGuard guard(lock_);
    NRef<NMutableArray> list = NMutableArray::array();
    for (const NRef<NNetScannerServer>& merged : resultOrder_) list->addObject(merged.get());
    return list;
}

void NNetScannerSubnet::start() {
    NLockGuard guard(lock_);
    running_ = true;
    reportStarted();
    began_ = pingRunning_ = netbiosRunning_ = portRunning_ = ardRunning_ = false;
    results_.clear();
    resultOrder_.clear();
    resultKeys_.clear();
    pendingLookups_ = 0;
    attempts_ = resolved_ = 0;
    switch (mode_) {
        case kModeRange:
            resolveEndpoint(&first_);
            resolveEndpoint(&second_);
            beginIfReady();
            break;
        case kModeNetwork:
        case kModeHost:
            resolveEndpoint(&first_);
            beginIfReady();
            break;
        default: {
            bool lookupStarted = false;
            NRef<NArray> records = NArray::arrayWithArray(servers_.get());
            NFOREACH(NNetScannerServer, record, records) {
                if (!record) continue;
                if (record->firstAddress()) {
                    ++attempts_;
                    ++resolved_;
                    continue;
                }
                NRef<NString> name = record->name();
                NRef<NString> trimmed = name ? NRef<NString>(name->stringByTrimmingWhitespace()) : nullptr;
                NRef<NSocketAddress> tabled;
                if (trimmed && hostTable_) {
                    NRef<NArray> texts = ncast<NArray>(hostTable_->objectForKey(trimmed.get()));
                    NRef<NString> text =
                        texts && texts->count() > 0 ? ncast<NString>(texts->objectAtIndex(0)) : nullptr;
                    tabled = text ? NSocketAddressPosix::addressWithString(text.get()) : nullptr;
                }
                if (tabled) {
                    record->setAddress(tabled.get());
                    ++attempts_;
                    ++resolved_;
                    continue;
                }
                NRef<NSocketAddressResolver> lookup = NSocketAddressResolver::create();
                lookup->addHandler(NSelectorBase::selectorWithFunction(this, &NNetScannerSubnet::hostResolved)
                                       ->bindArguments(NRef<NNetScannerSubnet>(this))
                                       .get());
                record->setHostResolver(lookup.get());
                if (lookup->resolve(trimmed.get()) == NResultOK) {
                    lookupStarted = true;
                } else {
                    // Nothing to look up: the record will never have an address.
                    record->setHostResolver(nullptr);
                    record->setAddressPending(false);
                    ++attempts_;
                }
            }
            if (!lookupStarted) startSubScanners();
            break;
        }
    }
}

void NNetScannerSubnet::resolveEndpoint(Endpoint* endpoint) {
    endpoint->address = nullptr;
    endpoint->lookup = nullptr;
    if (endpoint->text) {
        if (NRef<NSocketAddress> numeric = NSocketAddressPosix::addressWithString(endpoint->text.get())) {
            endpoint->address = numeric;
            ++attempts_;
            ++resolved_;
            return;
        }
    }
    NRef<NSocketAddressResolver> lookup = NSocketAddressResolver::create();
    lookup->addHandler(NSelectorBase::selectorWithFunction(this, &NNetScannerSubnet::hostResolved)
                           ->bindArguments(NRef<NNetScannerSubnet>(this))
                           .get());
    endpoint->lookup = lookup;
    if (lookup->resolve(endpoint->text.get()) != NResultOK) {
        endpoint->lookup = nullptr;
        ++attempts_;  // a missing endpoint counts as a failed lookup
    }
}

void NNetScannerSubnet::hostResolved(NNetScannerSubnet* self, NRef<NNetScannerSubnet> /*keep*/,
                                     NRef<NSocketAddressResolver> lookup, NRef<NString> /*host*/,
                                     NRef<NArray> addresses) {
    NLockGuard guard(self->lock_);
    if (!self->running_) return;
    const bool found = addresses && addresses->count() > 0;
    if (lookup == self->first_.lookup || lookup == self->second_.lookup) {
        Endpoint* endpoint = lookup == self->first_.lookup ? &self->first_ : &self->second_;
        ++self->attempts_;
        if (found) {
            endpoint->address = preferredAddress(addresses.get());
            ++self->resolved_;
        }
        endpoint->lookup = nullptr;
    } else {
        NRef<NNetScannerServer> owner;
        NFOREACH(NNetScannerServer, record, self->servers_) {
            if (record && record->hostResolver() == lookup) {
                owner = record;
                break;
            }
        }
        if (!owner) return;  // a lookup of an earlier scan
        ++self->attempts_;
        if (found) {
            ++self->resolved_;
            owner->setAddresses(addresses.get());
        } else {
            owner->setAddressPending(false);
        }
        owner->setHostResolver(nullptr);
    }
    self->beginIfReady();
}

void NNetScannerSubnet::beginIfReady() {
    if (began_) return;
    switch (mode_) {
        case kModeRange: {
            NSocketAddress* a = first_.address.get();
            NSocketAddress* b = second_.address.get();
            if (a && b && a->family() == kNSocketAddressFamilyIPv4 &&
                b->family() == kNSocketAddressFamilyIPv4) {
                buildServers(a->ipv4AddressHostOrder(), b->ipv4AddressHostOrder());
                startSubScanners();
            } else if (attempts_ >= 2) {
                finishWithoutScan();
            }
            break;
        }
        case kModeNetwork: {
            NSocketAddress* a = first_.address.get();
            if (a && a->family() == kNSocketAddressFamilyIPv4) {
                if (prefixLength_ < 0 || prefixLength_ > 32) {
                    nlog(kSubnetScannerTag, this, kNLogLevelInfo,
                         "prefix length %d is no IPv4 prefix length.", prefixLength_);
                    servers_ = NMutableArray::array();
                } else {
                    // Computed wide, so the network and broadcast addresses of 0.0.0.0/32 or
                    // 255.255.255.255/32 never wrap around into a range.
                    const int64_t block = int64_t(1) << ((32 - prefixLength_) % 32);
                    const int64_t address = a->ipv4AddressHostOrder();
                    buildServers((address & ~(block - 1)) + 1, (address | (block - 1)) - 1);
                }
                startSubScanners();
            } else if (attempts_ >= 1) {
                finishWithoutScan();
            }
            break;
        }
        case kModeHost: {
            NSocketAddress* a = first_.address.get();
            if (a && a->family() == kNSocketAddressFamilyIPv4) {
                buildServers(a->ipv4AddressHostOrder(), a->ipv4AddressHostOrder());
                startSubScanners();
            } else if (a) {
                // One IPv6 host: its record is probed like any other (the echo sweep is IPv4 only).
                servers_ = NMutableArray::array();
                NRef<NNetScannerServer> record = NNetScannerServer::initWithAddress(a);
                if (probeRFB_)
                    record->addService(
                        NNetScannerService::serviceWithKind(kNNetScannerServiceRFB, rfbPort_, false, 0, 0)
                            .get());
                if (probeSSH_)
                    record->addService(
                        NNetScannerService::serviceWithKind(kNNetScannerServiceSSH, sshPort_, false, 0, 0)
                            .get());
                if (probeRDP_)
                    record->addService(
                        NNetScannerService::serviceWithKind(kNNetScannerServiceRDP, rdpPort_, false, 0, 0)
                            .get());
                servers_->addObject(record.get());
                startSubScanners();
            } else if (attempts_ >= 1) {
                finishWithoutScan();
            }
            break;
        }
        default: {
            if (resolved_ > 0)
                startSubScanners();
            else if (servers_ && static_cast<uint64_t>(attempts_) >= servers_->count())
                finishWithoutScan();
            break;
        }
    }
}

void NNetScannerSubnet::buildServers(uint64_t firstValue, uint64_t lastValue) {
    // Signed and wide: a network block below 0.0.0.1 or above 255.255.255.254 gives an empty range
    // instead of wrapping around.
    const int64_t first = static_cast<int64_t>(firstValue);
    int64_t last = static_cast<int64_t>(lastValue);
    if (last > first + static_cast<int64_t>(maxHosts_)) last = first + static_cast<int64_t>(maxHosts_);
    if (last > kLastIPv4) last = kLastIPv4;
    servers_ = NMutableArray::array();
    for (int64_t value = first < 0 ? 0 : first; value <= last; ++value) {
        NRef<NNetScannerServer> record =
            NNetScannerServer::initWithAddress(addressFromHostOrder(static_cast<uint32_t>(value)).get());
        if (probeRFB_)
            record->addService(
                NNetScannerService::serviceWithKind(kNNetScannerServiceRFB, rfbPort_, false, 0, 0).get());
        if (probeSSH_)
            record->addService(
                NNetScannerService::serviceWithKind(kNNetScannerServiceSSH, sshPort_, false, 0, 0).get());
        if (probeRDP_)
            record->addService(
                NNetScannerService::serviceWithKind(kNNetScannerServiceRDP, rdpPort_, false, 0, 0).get());
        servers_->addObject(record.get());
    }
}

void NNetScannerSubnet::attach(NNetScannerIPRange* scanner,
                               void (*updated)(NNetScannerSubnet*, NRef<NNetScannerIPRange>,
                                               NRef<NNetScannerServer>),
                               void (*finished)(NNetScannerSubnet*, NRef<NNetScannerIPRange>)) {
    scanner->editObservers([&](NNetScannerIPRange::Observers& observers) {
        observers.serverUpdatedSelectors.addFunction(this, updated);
        observers.finishedSelectors.addFunction(this, finished);
    });
}

void NNetScannerSubnet::startSubScanners() {
    if (!servers_ || servers_->count() == 0) {
        finishWithoutScan();
        return;
    }
    NRef<NArray> records = NArray::arrayWithArray(servers_.get());
    // Every range scanner is made and wired before any starts, so an early report finds them all.
    if (usePing_) {
        NRef<NNetScannerICMP> ping = NNetScannerICMP::scanner();
        if (ping && ping->isAvailable()) {
            ping->setServers(records.get());
            pingScanner_ = ping;
            pingRunning_ = true;
            attach(ping.get(), &NNetScannerSubnet::pingUpdated, &NNetScannerSubnet::pingFinished);
        }
    }
    if (useNetBIOS_) {
        NRef<NNetScannerNetBIOS> netbios = nnew<NNetScannerNetBIOS>();
        if (netbios->isAvailable()) {
            netbios->setServers(records.get());
            netbiosScanner_ = netbios;
            netbiosRunning_ = true;
            attach(netbios.get(), &NNetScannerSubnet::netbiosUpdated, &NNetScannerSubnet::netbiosFinished);
        }
    }
    if (probePorts_) {
        portScanner_ = nnew<NNetScannerPort>(probeOnlyLive_);
        portScanner_->setServers(records.get());
        portRunning_ = true;
        attach(portScanner_.get(), &NNetScannerSubnet::portUpdated, &NNetScannerSubnet::portFinished);
        if (!pingRunning_ && !netbiosRunning_) portScanner_->setDiscoveryFinished();
    }
    if (probeARD_) {
        NRef<NNetScannerIPRange> ard = ncast<NNetScannerIPRange>(
            NClassFactory::shared()->createObject(kNClassFactoryName, "NNetScannerARD"));
        if (ard) {
            ard->setServers(records.get());
            ardScanner_ = ard;
            ardRunning_ = true;
            attach(ard.get(), &NNetScannerSubnet::ardUpdated, &NNetScannerSubnet::ardFinished);
        }
    }
    began_ = true;
    if (pingScanner_) pingScanner_->start();
    if (netbiosScanner_) netbiosScanner_->start();
    if (portScanner_) portScanner_->start();
    if (ardScanner_) ardScanner_->start();
}

void NNetScannerSubnet::mergeServer(NNetScannerServer* record, bool pingAnswered, bool copyNetbiosName) {
    NRef<NNetScannerServer> merged;
    auto found = results_.find(record);
    if (found != results_.end()) {
        merged = found->second;
    } else {
        NRef<NSocketAddress> address = record->firstAddress();
        merged = NNetScannerServer::initWithAddress(address.get());
        NRef<NString> name = record->name();
        if (name) merged->setName(name.get());
        results_[record] = merged;
        resultOrder_.push_back(merged);
        resultKeys_.push_back(NRef<NNetScannerServer>(record));
        if (!name && resolveNames_ && address) {
            NRef<NSocketHostResolver> lookup = NSocketHostResolver::resolverWithAddress(address.get());
            lookup->addHandler(NSelectorBase::selectorWithFunction(this, &NNetScannerSubnet::nameResolved)
                                   ->bindArguments(NRef<NNetScannerSubnet>(this))
                                   .get());
            merged->setNameResolver(lookup.get());
            ++pendingLookups_;
            if (lookup->start() != NResultOK) {
                --pendingLookups_;
                merged->setNameResolver(nullptr);
            }
        }
    }
    NRef<NArray> services = record->services();
    NFOREACH(NNetScannerService, service, services) {
        if (!service || !service->isValid()) continue;
        if (merged->serviceOfKindAndPort(service->kind(), service->port())) continue;
        switch (service->kind()) {
            case kNNetScannerServiceRFB: {
                NNetScannerServiceRFB* rfb = ncast<NNetScannerServiceRFB>(service.get());
                merged->addService(
                    NNetScannerService::serviceWithKind(kNNetScannerServiceRFB, service->port(), true,
                                                        rfb ? rfb->major() : 0, rfb ? rfb->minor() : 0)
                        .get());
                break;
            }
            case kNNetScannerServiceSSH:
            case kNNetScannerServiceRDP:
            case kNNetScannerServiceAMT:
                merged->addService(
                    NNetScannerService::serviceWithKind(service->kind(), service->port(), true, 0, 0).get());
                break;
            case kNNetScannerServiceARD: {
                NRef<NNetScannerService> copy =
                    NNetScannerService::serviceWithKind(kNNetScannerServiceARD, service->port(), true, 0, 0);
                uint8_t version[3] = {0, 0, 0};
                if (NNetScannerServiceARD* ard = ncast<NNetScannerServiceARD>(service.get()))
                    ard->getVersion(version);
                ncast<NNetScannerServiceARD>(copy.get())->setVersion(version);
                merged->addService(copy.get());
                break;
            }
            default:
                break;
        }
    }
    if (pingAnswered) merged->setPingAnswered(true);
    if (copyNetbiosName) {
        NRef<NString> netbiosName = record->netbiosName();
        if (netbiosName && netbiosName->length() > 0) merged->setNetbiosName(netbiosName.get());
    }
    NRef<NArray> all = results();
    reportServersChanged(all.get());
}

void NNetScannerSubnet::nameResolved(NNetScannerSubnet* self, NRef<NNetScannerSubnet> /*keep*/,
                                     NRef<NSocketHostResolver> lookup, NRef<NSocketAddress> /*address*/,
                                     NRef<NString> name) {
    NLockGuard guard(self->lock_);
    if (!self->running_) return;
    NRef<NNetScannerServer> owner;
    for (const NRef<NNetScannerServer>& merged : self->resultOrder_) {
        if (merged->nameResolver() == lookup) {
            owner = merged;
            break;
        }
    }
    if (!owner) return;  // a lookup of an earlier scan
    if (name) owner->setName(name.get());
    owner->setNameResolver(nullptr);
    --self->pendingLookups_;
    self->checkFinished();
}

// A report of a range scanner counts only when it comes from one of this scan's: one left over from
// an earlier scan must not write into the new result set.
void NNetScannerSubnet::pingUpdated(NNetScannerSubnet* self, NRef<NNetScannerIPRange> scanner,
                                    NRef<NNetScannerServer> record) {
    NLockGuard guard(self->lock_);
    if (self->running_ && scanner == self->pingScanner_) self->mergeServer(record.get(), true, false);
}

void NNetScannerSubnet::netbiosUpdated(NNetScannerSubnet* self, NRef<NNetScannerIPRange> scanner,
                                       NRef<NNetScannerServer> record) {
    NLockGuard guard(self->lock_);
    if (self->running_ && scanner == self->netbiosScanner_) self->mergeServer(record.get(), false, true);
}

void NNetScannerSubnet::portUpdated(NNetScannerSubnet* self, NRef<NNetScannerIPRange> scanner,
                                    NRef<NNetScannerServer> record) {
    NLockGuard guard(self->lock_);
    if (self->running_ && scanner == self->portScanner_) self->mergeServer(record.get(), false, false);
}

void NNetScannerSubnet::ardUpdated(NNetScannerSubnet* self, NRef<NNetScannerIPRange> scanner,
                                   NRef<NNetScannerServer> record) {
    NLockGuard guard(self->lock_);
    if (self->running_ && scanner == self->ardScanner_) self->mergeServer(record.get(), false, false);
}

void NNetScannerSubnet::pingFinished(NNetScannerSubnet* self, NRef<NNetScannerIPRange> scanner) {
    NLockGuard guard(self->lock_);
    if (scanner != self->pingScanner_) return;
    self->pingRunning_ = false;
    // The prober waits for live hosts until every scanner that finds them has ended.
    if (self->portScanner_ && !self->netbiosRunning_) self->portScanner_->setDiscoveryFinished();
    if (self->running_) self->checkFinished();
}

void NNetScannerSubnet::netbiosFinished(NNetScannerSubnet* self, NRef<NNetScannerIPRange> scanner) {
    NLockGuard guard(self->lock_);
    if (scanner != self->netbiosScanner_) return;
    self->netbiosRunning_ = false;
    if (self->portScanner_ && !self->pingRunning_) self->portScanner_->setDiscoveryFinished();
    if (self->running_) self->checkFinished();
}

void NNetScannerSubnet::portFinished(NNetScannerSubnet* self, NRef<NNetScannerIPRange> scanner) {
    NLockGuard guard(self->lock_);
    if (scanner != self->portScanner_) return;
    self->portRunning_ = false;
    if (self->running_) self->checkFinished();
}

void NNetScannerSubnet::ardFinished(NNetScannerSubnet* self, NRef<NNetScannerIPRange> scanner) {
    NLockGuard guard(self->lock_);
    if (scanner != self->ardScanner_) return;
    self->ardRunning_ = false;
    if (self->running_) self->checkFinished();
}

void NNetScannerSubnet::checkFinished() {
    if (pingRunning_ || netbiosRunning_ || portRunning_ || ardRunning_ || pendingLookups_ > 0) return;
    running_ = false;
    reportFinished();
}

void NNetScannerSubnet::finishWithoutScan() {
    running_ = false;
    reportFinished();
}

void NNetScannerSubnet::stop() {
    NLockGuard guard(lock_);
    stopAll(guard);
}

void NNetScannerSubnet::restart() {
    NLockGuard guard(lock_);
    stopAll(guard);
    start();
}

void NNetScannerSubnet::stopAll(NLockGuard& guard) {
    running_ = false;
    for (Endpoint* endpoint : {&first_, &second_}) {
        if (endpoint->lookup) endpoint->lookup->cancel();
        endpoint->lookup = nullptr;
    }
    NRef<NNetScannerIPRange>* scanners[] = {&pingScanner_, &netbiosScanner_, nullptr, &ardScanner_};
    bool* flags[] = {&pingRunning_, &netbiosRunning_, &portRunning_, &ardRunning_};
    for (int i = 0; i < 4; ++i) {
        NRef<NNetScannerIPRange> scanner =
            scanners[i] ? *scanners[i] : NRef<NNetScannerIPRange>(portScanner_);
        if (scanner) {
            guard.unlock();
            scanner->stop();
            guard.relock();
        }
        if (scanners[i]) {
            if (*scanners[i] == scanner) *scanners[i] = nullptr;
        } else if (portScanner_.get() == scanner.get()) {
            portScanner_ = nullptr;
        }
        *flags[i] = false;
    }
    NRef<NArray> records = servers_ ? NArray::arrayWithArray(servers_.get()) : nullptr;
    NFOREACH(NNetScannerServer, record, records) {
        if (!record) continue;
        if (NRef<NSocketLookup> lookup = record->hostResolver()) {
            lookup->cancel();
            record->setHostResolver(nullptr);
        }
        if (NRef<NSocketHostResolver> lookup = record->nameResolver()) {
            lookup->cancel();
            record->setNameResolver(nullptr);
        }
    }
    for (const NRef<NNetScannerServer>& merged : resultOrder_) {
        if (NRef<NSocketHostResolver> lookup = merged->nameResolver()) {
            lookup->cancel();
            merged->setNameResolver(nullptr);
        }
    }
    results_.clear();
    resultOrder_.clear();
    resultKeys_.clear();
    pendingLookups_ = 0;
}
