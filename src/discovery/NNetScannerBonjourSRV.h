// The DNS-SD scanner: browses each configured service type in "local." through the process's DNS-SD
// service object (NBonjourServer.h), resolves every instance found and keeps one host record per
// target host, with one service per (kind, port) carrying the instance's name, type, domain and TXT
// dictionary. Every change reports the whole result set through `serversChangedSelectors`.
//
// A "uid" entry in an instance's TXT record makes the host a cloud computer: its record is named by
// the uid followed by the cloud domain suffix and gets no address. Types outside the table of
// `serviceKindForType` give a host record without a service.
//
// Threads: the DNS-SD handlers run on the thread "MDNS" under the service object's lock, and so do
// the reports (observers that touch the user interface bind their selectors to the main run loop).
// `start`, `stop` and `setScanParams` run on the owner's thread and take that same lock around their
// work; the scanner has no lock of its own. Once `stop` has returned no handler of the scanner runs
// and no report of the stopped scan arrives. Log tag "ScannerBjrSRV".
#pragma once

#include <atomic>
#include <cstdint>

#include "discovery/NNetScannerBonjour.h"

class NBonjourServer;
class NBonjourServiceBrowser;
class NBonjourServiceResolver;
class NData;
class NMutableArray;
class NMutableDictionary;
class NSocketEndpoint;
class NString;

class NNetScannerBonjourSRV : public NNetScannerBonjour {
    N_OBJECT(NNetScannerBonjourSRV)
public:
    NNetScannerBonjourSRV();

    void* cast(const char* token) override;

    // Whether the DNS-SD service object can be used now.
    bool isAvailable() override;
    void start() override;
    bool isRunning() override;
    void stop() override;
    // Does nothing.
    void restart() override;
    int32_t setScanParams(NArray* types) override;

    // The result set as last reported: a copy.
    NRef<NArray> servers();
    // The DNS-SD service object the next `start` works through (the class factory's "NBonjourServer"
    // when none is given).
    void setBonjourServer(NBonjourServer* server);

    // The service kind of a DNS-SD type (a final "." is ignored), or -1.
    static int32_t serviceKindForType(NString* type);
    // The entries "key=value" of a TXT record's wire bytes: null for fewer than 2 bytes; entries
    // without "=", with more than one "=", or not UTF-8 are left out; a length byte that runs past
    // the end ends the reading.
    static NRef<NMutableDictionary> parseTXTRecord(const uint8_t* bytes, uint64_t length);

protected:
    ~NNetScannerBonjourSRV() override;

private:
    NRef<NBonjourServer> bonjourServer();
    void stopLocked(NBonjourServer* server);
    void notifyServersChanged();

    static void serviceFound(NNetScannerBonjourSRV* self, NRef<NBonjourServiceBrowser> browser,
                             NRef<NString> name, NRef<NString> type, NRef<NString> domain);
    static void serviceLost(NNetScannerBonjourSRV* self, NRef<NBonjourServiceBrowser> browser,
                            NRef<NString> name, NRef<NString> type, NRef<NString> domain);
    static void allForNow(NNetScannerBonjourSRV* self, NRef<NBonjourServiceBrowser> browser);
    static void serviceResolved(NNetScannerBonjourSRV* self, NRef<NBonjourServiceResolver> resolver,
                                NRef<NString> name, NRef<NString> type, NRef<NString> domain,
                                NRef<NString> host, NRef<NData> txt, NRef<NSocketEndpoint> endpoint);

    std::atomic<bool> running_{false};
    // The rest under the DNS-SD service object's lock.
    NRef<NBonjourServer> server_;
    NRef<NMutableArray> browsers_;
    NRef<NMutableArray> resolvers_;
    NRef<NMutableArray> servers_;
};
