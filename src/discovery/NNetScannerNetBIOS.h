// The NetBIOS scanner: asks every host record of its list for its NetBIOS name table with a
// node-status request to UDP port 137 and keeps from the first answer the computer name (the first
// unique name with suffix 0x00, trimmed), the messenger name (a unique name with suffix 0x03) and the
// hardware address (the unit id). A range scanner (NNetScannerIPRange) driven by the subnet scanner.
//
// The worker thread "NNetScannerNetBIOS" sends one query at a time (at least 1 ms apart) in three
// passes over the list; a record that answered is not asked again. Between queries it waits at most
// 10 ms for an answer. After pass p it pauses (4 x rttvar + srtt) x p seconds, whole seconds between
// 2 and 60, counted from the pass's start, where srtt and rttvar estimate the round trip from the
// transaction ids (the milliseconds since the scan's base second, modulo 65536, at the time of the
// query). Answers are outside input (NNetBIOSNodeStatus.h): a datagram longer than 1024 bytes or one
// that is not a name-service response is refused whole, and names with bytes that are not ASCII are
// skipped.
//
// The UDP socket is bound to the IPv4 any-address when the scanner is made (in that thread's network
// namespace). `stop` cancels the worker, closes the socket and waits for the worker: an instance
// serves one scan. Log tag "NNetScannerNetBIOS".
#pragma once

#include "discovery/NNetScannerIPRange.h"

class NSocket;

class NNetScannerNetBIOS : public NNetScannerIPRange {
    N_OBJECT(NNetScannerNetBIOS)
public:
    NNetScannerNetBIOS();
    void* cast(const char* token) override;

    bool isAvailable() override;
    void start() override;
    void stop() override;

    // The round-trip estimate (seconds) after the answers taken so far.
    void roundTripEstimate(float* srtt, float* rttvar);

protected:
    ~NNetScannerNetBIOS() override;
    void runWorker() override;

private:
    void sendNodeStatusQuery(NSocket* socket, uint32_t address, double base);
    void handleAnswer(NLockGuard& guard, const uint8_t* bytes, uint64_t length, NSocketAddress* sender,
                      double base);

    NRef<NSocket> socket_;
    float srtt_ = 0.0f;
    float rttvar_ = 0.75f;
};
