// One discovered or listed host: its name, addresses and services, and what the probes learnt of it
// (echo answered, NetBIOS names and hardware address, name lookups in progress).
//
// Records are shared between threads: the subnet scanner hands one array of records to all its range
// scanners, which write their findings from their own threads. Every field is read and written under
// the record's recursive lock, which is never held while calling out of the record. The arrays of
// addresses and services are handed out as copies made under that lock (the record keeps its own
// arrays to itself); the service objects in them are shared.
#pragma once

#include <cstdint>

#include "foundation/core/NLock.h"
#include "foundation/core/NObject.h"

class NArray;
class NData;
class NMutableArray;
class NNetScannerService;
class NSocketAddress;
class NSocketHostResolver;
class NSocketLookup;
class NString;

class NNetScannerServer : public NObject {
    N_OBJECT(NNetScannerServer)
public:
    void* cast(const char* token) override;
    // "NNetScannerServer " and the name when set, then "[a " with the addresses' description and "]"
    // when there are addresses, then " SVC " with each service's description and ";".
    NRef<NString> description() override;

    // A numeric IPv4 or IPv6 text becomes the record's one address (no name); any other text becomes
    // its name (no address). Null for a null text.
    static NRef<NNetScannerServer> initWithString(NString* text);
    // One address (null: no address).
    static NRef<NNetScannerServer> initWithAddress(NSocketAddress* address);
    // A copy of the array of NSocketAddress (null: no address).
    static NRef<NNetScannerServer> initWithAddresses(NArray* addresses);

    NRef<NString> name();
    void setName(NString* name);
    // The name when set; else the text of the first address; else null.
    NRef<NString> displayName();

    // A copy of the addresses (NSocketAddress), or null when the record has none.
    NRef<NArray> addresses();
    NRef<NSocketAddress> firstAddress();
    // The record's only address from now on (null clears the addresses).
    void setAddress(NSocketAddress* address);
    // A copy of the array (null clears the addresses).
    void setAddresses(NArray* addresses);

    // A copy of the services (NNetScannerService), never null.
    NRef<NArray> services();
    uint64_t serviceCount();
    void addService(NNetScannerService* service);
    void addServices(NArray* services);
    // Removes every element equal to the service.
    void removeService(NNetScannerService* service);
    // Removes the first service of the kind, if any.
    void removeServiceOfKind(int32_t kind);
    NRef<NNetScannerService> serviceOfKind(int32_t kind);
    NRef<NNetScannerService> serviceOfKindAndPort(int32_t kind, uint64_t port);
    // Adds the service unless one of the same kind and port is there; that one is replaced when
    // `force` is set or when it is an RFB service found without reading a banner (major version 0).
    // True when the given service is now in the record.
    bool mergeService(NNetScannerService* service, bool force);
    // The instance name of the first service that has one, or null.
    NRef<NString> bonjourName();

    bool isAlive();
    void setAlive();
    uint32_t echoCount();
    void noteEchoSent();
    bool netbiosAnswered();
    void setNetbiosAnswered();
    NRef<NString> netbiosName();
    void setNetbiosName(NString* name);
    // The 6 bytes of the hardware address from the NetBIOS answer, or null.
    NRef<NData> macAddress();
    void setMacAddress(NData* address);
    NRef<NString> messengerName();
    void setMessengerName(NString* name);
    bool pingAnswered();
    void setPingAnswered(bool answered);
    // True until a host-name lookup for the record failed: probes wait for an address while it is set.
    bool addressPending();
    void setAddressPending(bool pending);

    // The lookups the subnet scanner started for the record (a host-name lookup for a listed record
    // without an address, a reverse lookup for a merged record without a name); null when none.
    NRef<NSocketLookup> hostResolver();
    void setHostResolver(NSocketLookup* lookup);
    NRef<NSocketHostResolver> nameResolver();
    void setNameResolver(NSocketHostResolver* lookup);

protected:
    NNetScannerServer();
    ~NNetScannerServer() override = default;

private:
    NRecursiveLock lock_;
    NRef<NString> name_;
    NRef<NMutableArray> services_;
    NRef<NMutableArray> addresses_;
    bool alive_ = false;
    uint32_t echoCount_ = 0;
    bool netbiosAnswered_ = false;
    NRef<NString> netbiosName_;
    NRef<NData> macAddress_;
    NRef<NString> messengerName_;
    bool pingAnswered_ = false;
    bool addressPending_ = true;
    NRef<NSocketLookup> hostResolver_;
    NRef<NSocketHostResolver> nameResolver_;
};
