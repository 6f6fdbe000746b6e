#include "discovery/NNetScannerPort.h"

#include "discovery/NNetScannerServer.h"
#include "discovery/NNetScannerService.h"
#include "foundation/containers/NArray.h"
#include "foundation/core/NClock.h"
#include "foundation/thread/NThread.h"
#include "net/NSocket.h"
#include "net/NSocketAddress.h"
#include "net/NSocketEndpoint.h"

namespace {

double portProberSeconds() {
    return static_cast<double>(NClock::monotonicMicroseconds()) / 1.0e6;
}

}  // namespace

NNetScannerPort::NNetScannerPort(bool onlyLiveHosts) : onlyLiveHosts_(onlyLiveHosts) {}

void* NNetScannerPort::cast(const char* token) {
    N_CAST_AS(NNetScannerPort)
    return NNetScannerIPRange::cast(token);
}

void NNetScannerPort::setDiscoveryFinished() {
    NLockGuard guard(lock_);
    discoveryFinished_ = true;
}

bool NNetScannerPort::isAvailable() {
    return true;
}

void NNetScannerPort::start() {
    startWorker("NNetScannerPort");
}

void NNetScannerPort::stop() {
    NLockGuard guard(lock_);
    stopThread(guard);
}

int32_t NNetScannerPort::peakConnections() {
    NLockGuard guard(lock_);
    return peak_;
}

void NNetScannerPort::runWorker() {
    NLockGuard guard(lock_);
    NRef<NArray> servers = servers_;
    // A run goes on from where a stopped one left: the services between connecting and done still
    // hold their slots.
    active_ = 0;
    const uint64_t recordCount = servers ? servers->count() : 0;
    for (uint64_t r = 0; r < recordCount; ++r) {
        NNetScannerServer* record = ncast<NNetScannerServer>(servers->objectAtIndexNoRetain(r));
        if (!record) continue;
        NRef<NArray> services = record->services();
        NFOREACH(NNetScannerService, service, services) {
            NNetScannerProbeState state = service ? service->state() : NNetScannerProbeState::closed;
            if (state != NNetScannerProbeState::idle && state != NNetScannerProbeState::closed) ++active_;
        }
    }
    while (!workerCancelled()) {
        const double now = portProberSeconds();
        bool keepGoing = false;
        bool activity = false;
        for (uint64_t r = 0; r < recordCount && !workerCancelled(); ++r) {
            NNetScannerServer* record = ncast<NNetScannerServer>(servers->objectAtIndexNoRetain(r));
            if (!record) continue;
            if (onlyLiveHosts_) {
                if (!discoveryFinished_) keepGoing = true;
                if (!record->isAlive() && !record->netbiosAnswered()) continue;
            }
            NRef<NSocketAddress> address = record->firstAddress();
            if (!address) {
                if (record->addressPending()) keepGoing = true;
                continue;
            }
            for (uint64_t s = 0; s < record->serviceCount() && !workerCancelled(); ++s) {
                NRef<NArray> services = record->services();
                if (s >= services->count()) break;
                NNetScannerService* service = ncast<NNetScannerService>(services->objectAtIndexNoRetain(s));
                if (!service) continue;
                switch (service->state()) {
                    case NNetScannerProbeState::closed:
                        break;
                    case NNetScannerProbeState::idle: {
                        keepGoing = true;
                        if (active_ >= maxConnections_) break;  // waits for a free slot
                        NRef<NSocket> socket = NSocket::tcpSocket(address->family());
                        NRef<NSocketEndpoint> endpoint = NSocketEndpoint::endpointWithAddress(
                            address.get(), static_cast<int32_t>(service->port()));
                        NResult connected = socket && endpoint && service->port() <= 65535
                                                ? socket->connect(endpoint.get())
                                                : NResult(NResultInvalidArguments);
                        if (connected == NResultSocketInProgress || connected == NResultOK) {
                            ++active_;
                            if (active_ > peak_) peak_ = active_;
                            service->setSocket(socket.get());
                            service->setLastActivity(now);
                            service->setState(connected == NResultOK ? NNetScannerProbeState::connected
                                                                     : NNetScannerProbeState::connecting);
                            activity = true;
                        } else {
                            if (socket) socket->close();
                            service->setState(NNetScannerProbeState::closed);
                        }
                        break;
                    }
                    case NNetScannerProbeState::connecting: {
                        keepGoing = true;
                        NRef<NSocket> socket = service->socket();
                        NResult polled = socket ? socket->waitForConnection(0) : NResult(NResultFail);
                        if (polled == NResultSocketInProgress) {
                            if (now - service->lastActivity() > probeTimeout_) {
                                --active_;
                                service->setState(NNetScannerProbeState::closed);
                                service->setSocket(nullptr);
                            }
                        } else if (polled.code() < 0) {
                            --active_;
                            service->setState(NNetScannerProbeState::closed);
                            service->setSocket(nullptr);
                            activity = true;
                        } else {
                            service->setLastActivity(now);
                            service->setState(NNetScannerProbeState::connected);
                            if (service->probeStep(probeTimeout_)) activity = true;
                        }
                        break;
                    }
                    case NNetScannerProbeState::connected:
                    case NNetScannerProbeState::sending:
                    case NNetScannerProbeState::reading:
                        keepGoing = true;
                        if (service->probeStep(probeTimeout_)) activity = true;
                        break;
                    case NNetScannerProbeState::done:
                        keepGoing = true;
                        if (service->isValid()) {
                            reportServer(guard, record);
                            if (workerCancelled()) return;
                        }
                        --active_;
                        service->setState(NNetScannerProbeState::closed);
                        service->setSocket(nullptr);
                        activity = true;
                        break;
                }
            }
        }
        if (workerCancelled() || (!keepGoing && !activity)) break;
        if (activity) continue;
        guard.unlock();
        NThread::sleepForTimeInterval(0.010);
        guard.relock();
    }
    reportFinished(guard);
}
