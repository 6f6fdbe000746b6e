// The port prober: for every host record of its list, connects to the port of each service the
// record carries, lets the service's probe (NNetScannerService.h) judge what the server sends, and
// reports the record each time one of its services turns out valid. A range scanner
// (NNetScannerIPRange) driven by the subnet scanner.
//
// At most `maxConnections` (10) services are between connecting and done at any time; new connects
// start in record and service order as slots free up. A connect that does not complete within
// `probeTimeout` (5 seconds) ends the service's probe, and so does a read that waits longer. Nothing
// blocks: connects are non-blocking and polled, and an idle pass ends with a 10 ms sleep.
//
// With `onlyLiveHosts`, only records that answered the echo sweep or NetBIOS are probed, and the run
// lasts at least until `setDiscoveryFinished`. Records without an address wait while a lookup may
// still give them one.
//
// Worker thread "NNetScannerPort"; `stop` cancels it and waits for it; services already probed keep
// their state, and a later `start` goes on with what is not done. Log tag "NNetScannerPort".
#pragma once

#include <cstdint>

#include "discovery/NNetScannerIPRange.h"

class NNetScannerPort : public NNetScannerIPRange {
    N_OBJECT(NNetScannerPort)
public:
    explicit NNetScannerPort(bool onlyLiveHosts);
    void* cast(const char* token) override;

    void setDiscoveryFinished();
    bool isAvailable() override;
    void start() override;
    void stop() override;

    // The most services that were between connecting and done at one time in this scanner's runs.
    int32_t peakConnections();

    static constexpr int32_t kMaxConnections = 10;
    static constexpr double kProbeTimeout = 5.0;

protected:
    ~NNetScannerPort() override = default;
    void runWorker() override;

private:
    const bool onlyLiveHosts_;
    bool discoveryFinished_ = false;
    const int32_t maxConnections_ = kMaxConnections;
    const double probeTimeout_ = kProbeTimeout;
    int32_t active_ = 0;
    int32_t peak_ = 0;
};
