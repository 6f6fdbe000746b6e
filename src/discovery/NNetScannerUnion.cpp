#include "discovery/NNetScannerUnion.h"

#include <set>
#include <string>
#include <unordered_map>

#include "discovery/NNetScannerBonjour.h"
#include "discovery/NNetScannerServer.h"
#include "discovery/NNetScannerService.h"
#include "foundation/NLogger.h"
#include "foundation/containers/NArray.h"
#include "foundation/containers/NNumber.h"
#include "foundation/text/NString.h"
#include "net/NSocketAddress.h"

namespace {

const char kUnionScannerTag[] = "NNetScannerUnion";

std::string addressKey(NSocketAddress* address) {
    std::string key(1, static_cast<char>(address->family()));
    key.append(reinterpret_cast<const char*>(address->bytes()), address->byteCount());
    return key;
}

std::u16string nameKey(NString* name) {
    return std::u16string(name->characters(), name->length());
}

}  // namespace

NNetScannerUnion::NNetScannerUnion(NArray* members)
    : members_(members ? NArray::arrayWithArray(members) : NArray::array()),
      memberResults_(NMutableArray::array()),
      mergedServers_(NArray::array()) {
    const uint64_t count = members_->count();
    for (uint64_t i = 0; i < count; ++i) {
        memberResults_->addObject(NNull::null().get());
        bonjour_.push_back(ncast<NNetScannerBonjour>(members_->objectAtIndexNoRetain(i)) != nullptr);
        memberRunning_.push_back(false);
    }
}

NNetScannerUnion::~NNetScannerUnion() {
    NFOREACH(NNetScanner, member, members_) {
        if (member) member->removeObserversForTarget(this);
    }
}

NRef<NNetScannerUnion> NNetScannerUnion::initWithScanners(NArray* members) {
    NRef<NNetScannerUnion> scanner = nadoptNew(new NNetScannerUnion(members));
    NNetScannerUnion* self = scanner.get();
    NFOREACH(NNetScanner, member, self->members_) {
        if (!member) continue;
        member->editObservers([self](NNetScanner::Observers& observers) {
            observers.startedSelectors.addFunction(self, &NNetScannerUnion::memberStarted);
            observers.serversChangedSelectors.addFunction(self, &NNetScannerUnion::memberServersChanged);
            observers.finishedSelectors.addFunction(self, &NNetScannerUnion::memberFinished);
        });
    }
    return scanner;
}

void* NNetScannerUnion::cast(const char* token) {
    N_CAST_AS(NNetScannerUnion)
    return NNetScanner::cast(token);
}

NRef<NArray> NNetScannerUnion::members() {
    return members_;
}

NRef<NArray> NNetScannerUnion::mergedServers() {
    NLockGuard guard(lock_);
    return mergedServers_;
}

int64_t NNetScannerUnion::indexOfMember(NNetScanner* member) {
    const uint64_t count = members_->count();
    for (uint64_t i = 0; i < count; ++i)
        if (members_->objectAtIndexNoRetain(i) == static_cast<NObject*>(member))
            return static_cast<int64_t>(i);
    return -1;
}

bool NNetScannerUnion::isAvailable() {
    NFOREACH(NNetScanner, member, members_) {
        if (member && member->isAvailable()) return true;
    }
    return false;
}

bool NNetScannerUnion::isRunning() {
    NLockGuard guard(lock_);
    return runningCount_ > 0;
}

void NNetScannerUnion::beginScan() {
    runningCount_ = 0;
    memberRunning_.assign(memberRunning_.size(), false);
    scanReported_ = false;
    starting_ = true;
}

void NNetScannerUnion::start() {
    {
        NLockGuard guard(lock_);
        mergedServers_ = NArray::array();
        beginScan();
    }
    NFOREACH(NNetScanner, member, members_) {
        if (member) member->start();
    }
    NLockGuard guard(lock_);
    starting_ = false;
    if (scanReported_ && runningCount_ == 0) {
        scanReported_ = false;
        reportFinished();
    }
}

void NNetScannerUnion::stop() {
    {
        NLockGuard guard(lock_);
        starting_ = false;
    }
    NFOREACH(NNetScanner, member, members_) {
        if (member) member->stop();
    }
    NLockGuard guard(lock_);
    beginScan();
    starting_ = false;
}

void NNetScannerUnion::restart() {
    bool allBonjour = true;
    {
        NLockGuard guard(lock_);
        beginScan();
        for (bool isBonjour : bonjour_) allBonjour = allBonjour && isBonjour;
    }
    const uint64_t count = members_->count();
    for (uint64_t i = 0; i < count; ++i) {
        NNetScanner* member = ncast<NNetScanner>(members_->objectAtIndexNoRetain(i));
        if (!member) continue;
        if (bonjour_[i])
            member->start();
        else
            member->restart();
    }
    NLockGuard guard(lock_);
    starting_ = false;
    if (allBonjour) {
        mergedServers_ = mergeResults(memberResults_.get(), bonjour_);
        reportServersChanged(mergedServers_.get());
    } else if (scanReported_ && runningCount_ == 0) {
        scanReported_ = false;
        reportFinished();
    }
}

void NNetScannerUnion::memberStarted(NNetScannerUnion* self, NRef<NNetScanner> member) {
    NLockGuard guard(self->lock_);
    const int64_t index = self->indexOfMember(member.get());
    if (index < 0) return;
    if (!self->memberRunning_[index]) {
        self->memberRunning_[index] = true;
        ++self->runningCount_;
    }
    if (!self->scanReported_) {
        self->scanReported_ = true;
        self->reportStarted();
    }
}

void NNetScannerUnion::memberFinished(NNetScannerUnion* self, NRef<NNetScanner> member) {
    NLockGuard guard(self->lock_);
    const int64_t index = self->indexOfMember(member.get());
    if (index < 0 || !self->memberRunning_[index]) return;
    self->memberRunning_[index] = false;
    --self->runningCount_;
    if (self->runningCount_ == 0 && !self->starting_ && self->scanReported_) {
        self->scanReported_ = false;
        self->reportFinished();
    }
}

void NNetScannerUnion::memberServersChanged(NNetScannerUnion* self, NRef<NNetScanner> member,
                                            NRef<NArray> servers) {
    NLockGuard guard(self->lock_);
    const int64_t index = self->indexOfMember(member.get());
    if (index < 0) {
        nlog(kUnionScannerTag, nullptr, kNLogLevelDebug, "Scanner %N not found!!!", member.get());
        return;
    }
    if (servers)
        self->memberResults_->replaceObjectAtIndexWithObject(static_cast<uint64_t>(index), servers.get());
    else
        self->memberResults_->replaceObjectAtIndexWithObject(static_cast<uint64_t>(index),
                                                             NNull::null().get());
    self->mergedServers_ = mergeResults(self->memberResults_.get(), self->bonjour_);
    self->reportServersChanged(self->mergedServers_.get());
}

NRef<NArray> NNetScannerUnion::mergeResults(NArray* memberResults, const std::vector<bool>& bonjour) {
    NRef<NMutableArray> merged = NMutableArray::array();
    // Where each address and name first appears in the merged list. A merged record's addresses never
    // change; its name may, and then its index moves to the new name.
    std::unordered_map<std::string, uint64_t> byAddress;
    std::unordered_map<std::u16string, std::set<uint64_t>> byName;
    std::vector<NRef<NNetScannerServer>> records;
    const uint64_t memberCount = memberResults ? memberResults->count() : 0;
    for (uint64_t m = 0; m < memberCount; ++m) {
        NArray* results = ncast<NArray>(memberResults->objectAtIndexNoRetain(m));
        if (!results) continue;
        const bool isBonjour = m < bonjour.size() && bonjour[m];
        NFOREACH(NNetScannerServer, incoming, results) {
            if (!incoming) continue;
            NRef<NString> name = incoming->name();
            NRef<NArray> addresses = incoming->addresses();
            uint64_t match = UINT64_MAX;
            NFOREACH(NSocketAddress, address, addresses) {
                if (!address) continue;
                auto found = byAddress.find(addressKey(address.get()));
                if (found != byAddress.end() && found->second < match) match = found->second;
            }
            if (name) {
                auto found = byName.find(nameKey(name.get()));
                if (found != byName.end() && !found->second.empty() && *found->second.begin() < match)
                    match = *found->second.begin();
            }
            NRef<NArray> services = incoming->services();
            if (match != UINT64_MAX) {
                NNetScannerServer* record = records[match].get();
                NRef<NString> oldName = record->name();
                if (name && (!oldName || isBonjour)) {
                    if (oldName) byName[nameKey(oldName.get())].erase(match);
                    record->setName(name.get());
                    byName[nameKey(name.get())].insert(match);
                }
                if (!record->netbiosName())
                    if (NRef<NString> netbiosName = incoming->netbiosName())
                        record->setNetbiosName(netbiosName.get());
                NFOREACH(NNetScannerService, service, services) {
                    if (service)
                        (void)record->mergeService(service.get(), isBonjour);  // a kept service stays
                }
                continue;
            }
            if (services->count() == 0) continue;
            NRef<NNetScannerServer> record;
            if (addresses) {
                record = NNetScannerServer::initWithAddresses(addresses.get());
                if (name) record->setName(name.get());
            } else {
                record = NNetScannerServer::initWithString(name.get());
            }
            if (!record) continue;
            record->addServices(services.get());
            if (NRef<NString> netbiosName = incoming->netbiosName())
                record->setNetbiosName(netbiosName.get());
            const uint64_t index = records.size();
            records.push_back(record);
            merged->addObject(record.get());
            NRef<NArray> kept = record->addresses();
            NFOREACH(NSocketAddress, address, kept) {
                if (address) byAddress.emplace(addressKey(address.get()), index);
            }
            if (NRef<NString> keptName = record->name()) byName[nameKey(keptName.get())].insert(index);
        }
    }
    return NArray::arrayWithArray(merged.get());
}
