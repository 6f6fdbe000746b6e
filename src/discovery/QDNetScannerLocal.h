// The scanners of the network around the computer: the unified scanner "Nearby Computers" (DNS-SD
// plus one subnet scanner for every interface with a private IPv4 address, run as one union) and
// the scanners a user defines (DNS-SD only, one interface's subnet by echo sweep or NetBIOS, an
// address range, a network, one address).
//
// The scanner keeps its settings (QDNetScanner.h's keys) as a mutable dictionary, fills their
// defaults, describes and validates its settings form, builds its NNetScanner for its type, and
// turns the items it last received into connection-settings objects that keep their "serverUid" from
// one list to the next.
//
// What it reads of the machine comes through the class factory it was made with (null: the shared
// one): the interface list ("NNetIfaceList"), the DNS-SD scanner (the implementations registered for
// "NNetScannerBonjour"; none registered: the unified scanner runs without DNS-SD), the policy service
// ("QDGlobalPolicy") and the application settings. Each interface-list read asks a new list.
//
// Scan options: the RFB and RDP probes follow "kNetScannerSubnetScanRFB"/"...RFBPort" and
// "...ScanRDP"/"...RDPPort". The SSH options ("kNetScannerSubnetScanSSH", "kNetScannerSubnetSSHPort")
// get defaults and are shown in the form, but they are inert: SSH (and Intel AMT) probing stays off
// whatever they say.
//
// Threads: used on the GUI thread (see QDNetScanner.h). `items`, `replaceItems` and
// `discoveredServers` take the scanner's lock, so the settings cache is never rebuilt while the items
// are being replaced.
//
// Log tag "NetScannerLocal".
#pragma once

#include <cstdint>

#include "discovery/QDNetScanner.h"

class NNetScannerSubnet;
class NSocketAddress;

class QDNetScannerLocal : public QDNetScanner {
    N_OBJECT(QDNetScannerLocal)
public:
    // A mutable copy of the settings. The unified type takes the uid "__unifiedScanner__" and its
    // "kNetScannerUnifiedUseLAN" from the application settings (true when absent there); the other
    // types take the uid given, else a new GUID text.
    static NRef<QDNetScannerLocal> initWithSettings(NDictionary* settings, MQDNetScannerOwner* owner,
                                                    NString* uid, NClassFactory* factory = nullptr);
    void* cast(const char* token) override;
    // A new scanner of the same settings, owner, uid and factory.
    NRef<NObject> copy() override;

    // ---- settings model ----
    NRef<NObject> objectForKey(NString* key) override;
    // Stops a running scan first (a waiting list is delivered and the finish reported). Always 0.
    NResult setObjectForKey(MObject* value, NString* key) override;
    NRef<NMutableArray> formModel(NString* kind, NDictionary* options) override;
    NRef<NMutableArray> validate() override;

    // ---- scanner operations ----
    void createScanner() override;
    NRef<NString> scannerType() override;
    bool isLocalScanner() override { return true; }
    NRef<NDictionary> settings() override;
    bool isAvailable() override;
    NRef<NString> detailText() override;
    bool canRefresh() override;
    NRef<NString> displayTitle() override;
    NRef<QDNetScannerForm> emptyListForm(NString* searchText, uint64_t shownItems) override;
    bool hasItems() override;
    // One connection-settings object per VNC, RDP or QDP connection of each item (one without
    // connection for an item that has none); an object of the same item and connection as one of the
    // last list keeps that one's "serverUid".
    NRef<NArray> discoveredServers() override;

    // ---- the items ----
    // A copy of the list last delivered.
    NRef<NArray> items();
    // The server list's item handler: the items become the list and the settings cache is rebuilt at
    // the next request.
    void replaceItems(NArray* items);
    void setDirty() { dirty_ = true; }
    // Gives each object of `fresh` the "serverUid" of the last object of `old` made from the same
    // computer (cloud machine uid, else host) and the same connection (type and port).
    static void carryServerUids(NArray* fresh, NArray* old);
    // The DNS-SD member of the unified scanner, or null.
    NRef<NNetScanner> bonjourScanner();

    // ---- helpers ----
    // The number of leading one bits of an IPv4 mask (255.255.255.0: 24; 255.255.0.255: 16); 0 for a
    // null or non-IPv4 mask.
    static int32_t prefixLength(NSocketAddress* mask);
    // The "friendlyName" of the named interface; the name itself when it has none or is not listed.
    NRef<NString> friendlyNameForInterface(NString* name);
    NRef<NDictionary> interfaceNamed(NString* name);
    // The interface entries now, or null when the list cannot be read.
    NRef<NArray> currentInterfaces();

protected:
    QDNetScannerLocal(NDictionary* settings, MQDNetScannerOwner* owner, NString* uid, NClassFactory* factory);
    ~QDNetScannerLocal() override = default;

private:
    bool isType(NString* type);
    bool isInterfaceType();
    void fillDefaultSettings();
    bool updateInterfaceAvailability();
    void applyScanOptions(NNetScannerSubnet* scanner);
    NRef<NNetScanner> createBonjourScanner();
    NRef<NNetScannerSubnet> subnetScannerForInterface(NString* type, NDictionary* entry);
    NRef<NNetScannerSubnet> emptySubnetScanner();
    NRef<NNetScanner> unifiedScanner();
    void addMainKeys(NMutableArray* form);
    void addScanOptionKeys(NMutableArray* form);
    NRef<NString> settingText(NString* key);
    bool settingBool(NString* key);
    int32_t settingInt(NString* key);

    NRef<NMutableDictionary> settings_;
    NRef<NNetScanner> bonjourScanner_;
    NRef<NMutableArray> items_;
    NRef<NArray> serverSettingsCache_;
    bool dirty_ = true;
};
