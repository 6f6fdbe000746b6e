// Fakes of the server-list scanner tests: the server list that owns the scanners, a DNS-SD scanner
// and an interface list, the last two registered in a class factory of the test's own (the scanners
// take every machine service from the factory they are made with), beside the policy service.
// Everything here is used on the GUI thread.
#pragma once

#include <atomic>
#include <string>
#include <vector>

#include "discovery/NNetScannerBonjour.h"
#include "discovery/QDNetScanner.h"
#include "foundation/NClassFactory.h"
#include "foundation/containers/NArray.h"
#include "foundation/containers/NDictionary.h"
#include "foundation/containers/NNumber.h"
#include "foundation/thread/NThread.h"
#include "net/NNetIfaceList.h"
#include "net/NSocketAddress.h"
#include "security/NKeychain.h"
#include "settings/QDGlobalPolicy.h"
#include "settings/RFBServerSettings.h"

// The server list: a list of stored computers, each with its groups.
class ScannerTestOwner : public NObject, public MQDNetScannerOwner {
    N_OBJECT(ScannerTestOwner)
public:
    void* cast(const char* token) override {
        N_CAST_AS(ScannerTestOwner)
        if (void* p = NObject::cast(token)) return p;
        N_CAST_AS(MQDNetScannerOwner)
        return nullptr;
    }
    NRef<NArray> serversInCategory(NString* uid) override {
        NRef<NMutableArray> found = NMutableArray::array();
        NFOREACH(RFBServerSettings, computer, computers) {
            if (!computer) continue;
            if (nisEqualObjects(uid, kQDNetScannerUidAllServers) ||
                computer->categories()->containsObject(uid))
                found->addObject(computer.get());
        }
        return NRef<NArray>(found.get());
    }
    NRef<NDictionary> configuration() override { return hosts; }
    uint64_t storedServerCount() override { return computers->count(); }
    uint64_t scannerCount() override { return scanners; }
    bool isCloudMachineListLoggedIn() override { return cloudLoggedIn; }
    NRef<NKeychain> storageKeychain() override { return nullptr; }

    NRef<NMutableArray> computers = NMutableArray::array();
    NRef<NDictionary> hosts;
    uint64_t scanners = 2;
    bool cloudLoggedIn = false;
};

// A DNS-SD scanner the test drives: it reports what the test hands it.
class ScannerTestBonjour : public NNetScannerBonjour {
    N_OBJECT(ScannerTestBonjour)
public:
    static NObject* create() { return new ScannerTestBonjour(); }
    void* cast(const char* token) override {
        N_CAST_AS(ScannerTestBonjour)
        return NNetScannerBonjour::cast(token);
    }
    bool isAvailable() override { return true; }
    void start() override {
        running_ = true;
        reportStarted();
    }
    bool isRunning() override { return running_.load(); }
    void stop() override { running_ = false; }
    void restart() override { start(); }
    int32_t setScanParams(NArray* types) override {
        stop();
        replaceServiceTypes(types);
        return 0;
    }
    void report(NArray* servers) { reportServersChanged(servers); }
    void finish() {
        running_ = false;
        reportFinished();
    }

private:
    std::atomic<bool> running_{false};
};

// The interface list: the entries the test sets (a null list stands for one that cannot be read).
class ScannerTestIfaces : public NNetIfaceList {
    N_OBJECT(ScannerTestIfaces)
public:
    static NObject* create() { return new ScannerTestIfaces(); }
    void* cast(const char* token) override {
        N_CAST_AS(ScannerTestIfaces)
        return NNetIfaceList::cast(token);
    }
    NRef<NArray> entries(int32_t) override { return current(); }
    NRef<NArray> allAddresses() override { return NArray::array(); }

    static NRef<NArray>& current() {
        static NRef<NArray> list;  // GUI thread only
        return list;
    }
    // An entry "name" with IPv4 address and mask texts (null: left out).
    static NRef<NDictionary> entry(const char* name, const char* address, const char* mask,
                                   const char* friendly = nullptr) {
        NRef<NMutableDictionary> e = NMutableDictionary::dictionary();
        e->setObjectForKey(NString::stringWithUTF8String(name).get(), NSTR("name"));
        if (friendly) e->setObjectForKey(NString::stringWithUTF8String(friendly).get(), NSTR("friendlyName"));
        if (address)
            e->setObjectForKey(NSocketAddressPosix::addressWithUTF8String(address).get(), NSTR("address"));
        if (mask) e->setObjectForKey(NSocketAddressPosix::addressWithUTF8String(mask).get(), NSTR("netmask"));
        return NRef<NDictionary>(e.get());
    }
};

// Sets the fake interface list for the life of the scope.
struct ScannerTestIfaceScope {
    explicit ScannerTestIfaceScope(NArray* list) { ScannerTestIfaces::current() = NRef<NArray>(list); }
    ~ScannerTestIfaceScope() { ScannerTestIfaces::current() = nullptr; }
};

// A factory with the policy service, the interface list and (when asked) the DNS-SD scanner.
inline NRef<NClassFactory> scannerTestFactory(bool withBonjour) {
    NRef<NClassFactory> factory = NClassFactory::create();
    factory->registerImplementation(QDGlobalPolicyImpl::kClass, QDGlobalPolicy::kClass,
                                    &QDGlobalPolicyImpl::create, 1);
    factory->registerImplementation(ScannerTestIfaces::kClass, NNetIfaceList::kClass,
                                    &ScannerTestIfaces::create, 1);
    if (withBonjour)
        factory->registerImplementation(ScannerTestBonjour::kClass, NNetScannerBonjour::kClass,
                                        &ScannerTestBonjour::create, 2);
    return factory;
}

// Records what a server-list scanner delivers, on the GUI thread.
class ScannerTestListener : public NObject {
public:
    void observe(QDNetScanner* scanner) {
        scanner->editObservers([this](QDNetScanner::Observers& observers) {
            observers.scanStartedSelectors.addMethod(this, &ScannerTestListener::started);
            observers.itemsChangedSelectors.addMethod(this, &ScannerTestListener::changed);
            observers.scanFinishedSelectors.addMethod(this, &ScannerTestListener::finished);
        });
    }
    void started(NRef<QDNetScanner>) { note("started"); }
    void changed(NRef<QDNetScanner>, NRef<NArray> items) {
        note("items");
        lists.push_back(items);
    }
    void finished(NRef<QDNetScanner>) { note("finished"); }
    int count(const std::string& event) const {
        int n = 0;
        for (const std::string& e : events) n += e == event;
        return n;
    }

    std::vector<std::string> events;
    std::vector<NRef<NArray>> lists;
    bool offMainThread = false;

private:
    void note(const char* event) {
        if (!NThread::isMainThread()) offMainThread = true;
        events.push_back(event);
    }
};
