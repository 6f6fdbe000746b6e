#include "discovery/NNetScannerIPRange.h"

#include "discovery/NNetScannerServer.h"
#include "foundation/containers/NArray.h"
#include "foundation/core/NSelector.h"
#include "foundation/thread/NThread.h"
#include "net/NSocketAddress.h"

NNetScannerIPRange::~NNetScannerIPRange() = default;

void* NNetScannerIPRange::cast(const char* token) {
    N_CAST_AS(NNetScannerIPRange)
    return NObject::cast(token);
}

void NNetScannerIPRange::setServers(NArray* servers) {
    NLockGuard guard(lock_);
    servers_ = NRef<NArray>(servers);
}

bool NNetScannerIPRange::isAvailable() {
    return true;
}

NRef<NArray> NNetScannerIPRange::servers() {
    NLockGuard guard(lock_);
    return servers_;
}

bool NNetScannerIPRange::hasWorker() {
    NLockGuard guard(lock_);
    return static_cast<bool>(worker_);
}

bool NNetScannerIPRange::workerCancelled() {
    return NThread::isCurrentThreadCancelled();
}

void NNetScannerIPRange::startWorker(const char* name) {
    NLockGuard guard(lock_);
    if (worker_) return;
    NRef<NVoidSelector> body = NSelectorBase::selectorWithMethod(this, &NNetScannerIPRange::runWorker);
    // A managed thread keeps this scanner alive while the body runs.
    worker_ = NThread::threadWithSelector(body.get(), name, true);
    if (worker_) worker_->start();
}

void NNetScannerIPRange::stopThread(NLockGuard& guard) {
    if (!worker_) return;
    NRef<NThread> worker = worker_;
    worker->cancel();
    if (NThread::currentThreadNoRetain() == worker.get()) return;  // an observer on the worker itself
    guard.unlock();
    worker->join();
    guard.relock();
    if (worker_ == worker) worker_ = nullptr;
}

NRef<NNetScannerServer> NNetScannerIPRange::serverForAddress(NSocketAddress* address) {
    if (!servers_ || !address) return nullptr;
    const uint64_t count = servers_->count();
    for (uint64_t i = 0; i < count; ++i) {
        NNetScannerServer* record = ncast<NNetScannerServer>(servers_->objectAtIndexNoRetain(i));
        if (!record) continue;
        NRef<NSocketAddress> first = record->firstAddress();
        if (first && first->isEqual(address)) return NRef<NNetScannerServer>(record);
    }
    return nullptr;
}

void NNetScannerIPRange::reportServer(NLockGuard& guard, NNetScannerServer* record) {
    ServerUpdatedList list = observers_.serverUpdatedSelectors;
    if (list.isEmpty()) return;
    NRef<NNetScannerIPRange> self(this);
    NRef<NNetScannerServer> held(record);
    guard.unlock();
    list.perform(self, held);
    guard.relock();
}

void NNetScannerIPRange::reportFinished(NLockGuard& guard) {
    if (workerCancelled()) return;
    FinishedList list = observers_.finishedSelectors;
    if (list.isEmpty()) return;
    NRef<NNetScannerIPRange> self(this);
    guard.unlock();
    list.perform(self);
    guard.relock();
}
