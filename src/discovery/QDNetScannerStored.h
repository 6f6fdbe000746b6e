// A group of stored computers as a scanner: one per group of the server list, and the group
// "__allServers__" for all of them. Its settings are the group's uid and its name, which the user
// edits; its items are the group's computers (the server list answers which they are); its scan
// checks which of the group's directly reachable computers answer on their VNC or RDP port, through
// the subnet scanner in list mode, and hands the result to the server list through the base's
// conversion and coalescing (QDNetScanner.h).
//
// Computers reached through an agent, a tunnel or an RD gateway, without an address, or of the own
// protocol are not probed; they stay in the group's list.
//
// Threads: used on the GUI thread; the probe scan reports into the base, which hands over to the GUI
// thread. Log tag "QDNetScannerStored".
#pragma once

#include "discovery/QDNetScanner.h"

class QDNetScannerStored : public QDNetScanner {
    N_OBJECT(QDNetScannerStored)
public:
    // A group with the uid (null: a new GUID text) and the name (null: "").
    static NRef<QDNetScannerStored> create(NString* uid, NString* name, MQDNetScannerOwner* owner,
                                           NClassFactory* factory = nullptr);
    void* cast(const char* token) override;
    // A new group of the same owner, uid and name.
    NRef<NObject> copy() override;

    // ---- settings model: only the name ----
    NRef<NObject> objectForKey(NString* key) override;
    // The name (a value that is not a string clears it): 0. Any other key: -1, nothing changes.
    NResult setObjectForKey(MObject* value, NString* key) override;
    NRef<NMutableArray> formModel(NString* kind, NDictionary* options) override;
    // The name must not be empty.
    NRef<NMutableArray> validate() override;

    // ---- scanner operations ----
    void createScanner() override;
    NRef<NString> scannerType() override;
    bool isLocalScanner() override { return false; }
    NRef<NDictionary> settings() override;
    bool isAvailable() override { return true; }
    // True when a computer of the group has a VNC, RDP or QDP connection type.
    bool canRefresh() override;
    // The name.
    NRef<NString> title() override;
    NRef<QDNetScannerForm> emptyListForm(NString* searchText, uint64_t shownItems) override;
    bool hasItems() override;
    bool isEditable() override;
    // The group's computers.
    NRef<NArray> discoveredServers() override;

    // ---- the name ----
    virtual void setName(NString* name);
    virtual NRef<NString> name();
    // The name other parts of the program use.
    NRef<NString> categoryName() { return name(); }

    // The host records the probe scan is made of (for the computers that can be probed).
    NRef<NMutableArray> probeRecords();

protected:
    QDNetScannerStored(MQDNetScannerOwner* owner, NString* uid, NString* name, NClassFactory* factory);
    ~QDNetScannerStored() override = default;

private:
    bool isAllServers();
    NRef<NArray> members();

    NRef<NString> name_;
};
