#include "discovery/NNetScannerNetBIOS.h"

#include <cmath>
#include <cstring>
#include <vector>

#include "discovery/NNetBIOSNodeStatus.h"
#include "discovery/NNetScannerServer.h"
#include "foundation/NLogger.h"
#include "foundation/containers/NArray.h"
#include "foundation/containers/NData.h"
#include "foundation/core/NClock.h"
#include "foundation/text/NString.h"
#include "foundation/thread/NThread.h"
#include "net/NSocket.h"
#include "net/NSocketAddress.h"
#include "net/NSocketEndpoint.h"

namespace {

const char kNetBIOSScannerTag[] = "NNetScannerNetBIOS";
constexpr int kPasses = 3;
// The longest round trip taken as one (milliseconds). On a local network a round trip takes
// milliseconds, and an answer that waited in the socket through a pause (2 seconds at first) says
// more about the pause than the network; a longer gap, or an id ahead of the answer's arrival, is an
// id that was never ours (a foreign or broken answer), and as a sample it would stretch every pause.
constexpr int32_t kNetBIOSLongestRoundTrip = 10000;

double now() {
    return NClock::unixTime();
}

// Milliseconds since the base second, as the 16-bit transaction id carries them.
uint16_t millisecondsSince(double base, double time) {
    return static_cast<uint16_t>(static_cast<int64_t>((time - base) * 1000.0) & 0xFFFF);
}

}  // namespace

NNetScannerNetBIOS::NNetScannerNetBIOS() {
    NRef<NSocketEndpoint> any = NSocketEndpoint::endpointWithAddress(NSocketAddress::ipv4Any().get(), 0);
    socket_ = NSocket::udpSocketBoundToEndpoint(any.get());
}

NNetScannerNetBIOS::~NNetScannerNetBIOS() {
    if (socket_) socket_->close();
}

void* NNetScannerNetBIOS::cast(const char* token) {
    N_CAST_AS(NNetScannerNetBIOS)
    return NNetScannerIPRange::cast(token);
}

bool NNetScannerNetBIOS::isAvailable() {
    NLockGuard guard(lock_);
    return static_cast<bool>(socket_);
}

void NNetScannerNetBIOS::start() {
    startWorker("NNetScannerNetBIOS");
}

void NNetScannerNetBIOS::stop() {
    NLockGuard guard(lock_);
    if (!worker_) return;
    worker_->cancel();
    if (socket_) socket_->close();  // ends a wait on the socket at once
    stopThread(guard);
    nlog(kNetBIOSScannerTag, nullptr, kNLogLevelDebug, "Stopped NetBIOS %x thread %x",
         static_cast<uint32_t>(reinterpret_cast<uintptr_t>(this)), NThread::currentThreadId());
}

void NNetScannerNetBIOS::roundTripEstimate(float* srtt, float* rttvar) {
    NLockGuard guard(lock_);
    *srtt = srtt_;
    *rttvar = rttvar_;
}

void NNetScannerNetBIOS::sendNodeStatusQuery(NSocket* socket, uint32_t address, double base) {
    const std::vector<uint8_t> request = nnetbiosNodeStatusRequest(millisecondsSince(base, now()));
    NRef<NSocketEndpoint> to = NSocketEndpoint::endpointWithIPv4(address, kNNetBIOSPort);
    (void)socket->sendTo(request.data(), request.size(), 0,
                         to.get());  // a lost query is asked again next pass
}

void NNetScannerNetBIOS::handleAnswer(NLockGuard& guard, const uint8_t* bytes, uint64_t length,
                                      NSocketAddress* sender, double base) {
    const double received = now();
    NNetBIOSNodeStatus status;
    if (!nnetbiosReadNodeStatus(bytes, length, &status)) {
        nlog(kNetBIOSScannerTag, nullptr, kNLogLevelDebug, "parse_response returned NULL");
        return;
    }
    NRef<NNetScannerServer> record = serverForAddress(sender);
    if (!record || record->netbiosAnswered()) return;
    record->setNetbiosAnswered();
    if (status.hasNameTable) {
        bool computerNameSeen = false;
        for (const NNetBIOSName& entry : status.names) {
            if (entry.isGroup()) continue;
            std::string text;
            if (!nnetbiosNameText(entry, &text)) continue;
            if (entry.suffix == kNNetBIOSSuffixWorkstation) {
                if (computerNameSeen) continue;
                computerNameSeen = true;
                NRef<NMutableString> name =
                    NMutableString::stringWithCString(text.c_str(), NStringEncodingASCII);
                if (!name) continue;
                name->trimWhitespace();
                if (name->length() > 0) record->setNetbiosName(name.get());
            } else if (entry.suffix == kNNetBIOSSuffixMessenger) {
                NRef<NString> name = NString::stringWithCString(text.c_str(), NStringEncodingASCII);
                if (name) record->setMessengerName(name.get());
            }
        }
    }
    if (status.hasUnitId)
        record->setMacAddress(NData::dataWithBytes(status.unitId, sizeof status.unitId).get());
    reportServer(guard, record.get());
    // The transaction id is the send time in milliseconds modulo 65536: the round trip is the
    // difference modulo the same, read as signed (so a scan longer than 65 seconds still measures
    // it). A difference below zero (an id ahead of its arrival) or beyond any round trip is no
    // measurement and leaves the estimate alone.
    const int32_t elapsed =
        static_cast<int16_t>(static_cast<uint16_t>(millisecondsSince(base, received) - status.transactionId));
    if (elapsed < 0 || elapsed > kNetBIOSLongestRoundTrip) {
        nlog(kNetBIOSScannerTag, nullptr, kNLogLevelDebug,
             "an answer's id is %d ms off its arrival, not a round trip", elapsed);
        return;
    }
    const float sample = static_cast<float>(elapsed) / 1000.0f;
    const float err = sample - srtt_;
    srtt_ += err * 0.125f;
    rttvar_ += (std::fabs(err) - rttvar_) * 0.25f;
}

void NNetScannerNetBIOS::runWorker() {
    NLockGuard guard(lock_);
    NRef<NSocket> socket = socket_;
    NRef<NArray> servers = servers_;
    std::vector<uint8_t> buffer(kNNetBIOSMaxAnswerLength);
    const double base = std::floor(now());
    double lastSend = now();
    uint64_t index = 0;
    for (int pass = 1; pass <= kPasses && !workerCancelled(); ++pass) {
        const double passStart = now();
        const uint64_t count = servers ? servers->count() : 0;
        bool passOver = count == 0;
        while (!passOver && !workerCancelled()) {
            guard.unlock();
            NResult waited = socket ? socket->waitReadable(0.010) : NResult(NResultFail);
            guard.relock();
            if (workerCancelled()) break;
            if (waited == NResultOK) {
                NRef<NSocketEndpoint> sender;
                uint64_t got = 0;
                NResult received = socket->receiveFrom(buffer.data(), buffer.size(), &got, &sender);
                if (received == NResultOK) {
                    handleAnswer(guard, buffer.data(), got, sender ? sender->addressNoRetain() : nullptr,
                                 base);
                } else if (received == NResultOverflow) {
                    // Longer than any answer we read: refused whole, and the pass goes on.
                    NRef<NString> from = sender ? sender->description() : nullptr;
                    nlog(kNetBIOSScannerTag, nullptr, kNLogLevelDebug,
                         "an answer from %N longer than %u bytes was refused", from.get(),
                         kNNetBIOSMaxAnswerLength);
                } else if (received != NResultSocketEmpty) {
                    nlog(kNetBIOSScannerTag, nullptr, kNLogLevelDebug, "recvfrom failed");
                    nlog(kNetBIOSScannerTag, nullptr, kNLogLevelDebug, "fail on socket, exiting");
                    break;
                } else {
                    nlog(kNetBIOSScannerTag, nullptr, kNLogLevelDebug, "recvfrom failed");
                }
            } else if (waited != NResultSocketEmpty) {
                nlog(kNetBIOSScannerTag, nullptr, kNLogLevelDebug, "socket result %d", waited.code());
                break;
            }
            if (now() - lastSend > 0.001) {
                NNetScannerServer* record = ncast<NNetScannerServer>(servers->objectAtIndexNoRetain(index));
                if (record && !record->netbiosAnswered()) {
                    NRef<NSocketAddress> address = record->firstAddress();
                    if (address && address->family() == kNSocketAddressFamilyIPv4) {
                        sendNodeStatusQuery(socket.get(), address->ipv4Address(), base);
                        lastSend = now();
                    }
                }
                if (++index >= count) {
                    index = 0;
                    passOver = true;
                }
            }
        }
        // The pause after the pass; the socket is not read meanwhile.
        double wait = std::floor((4.0 * rttvar_ + srtt_) * pass);
        if (wait < 2) wait = 2;
        if (wait > 60) wait = 60;
        while (!workerCancelled() && now() < passStart + wait) {
            guard.unlock();
            NThread::sleepForTimeInterval(0.010);
            guard.relock();
        }
    }
    reportFinished(guard);
}
