// The server list's scanners: the base of the scanners the server list holds (the unified local
// scanner and the user's own network scanners, QDNetScannerLocal; the stored groups,
// QDNetScannerStored), the record a scanner shows in place of an empty list (QDNetScannerForm), the
// interface through which a scanner reaches the server list that owns it, and the scanner settings'
// keys and types.
//
// A scanner is a small settings model (the settings editor shows and edits it) that owns one
// NNetScanner built from its settings, turns the host records that scanner reports into QDServerInfo
// items and hands them to its listeners at most about once a second: a list arriving within one
// second of the last delivery waits for a one-shot timer, a newer list replaces a waiting one, and
// the last list of a burst always arrives, at the latest when the scan finishes.
//
// Threads: a scanner is made, edited, started and read on the GUI thread. The handlers it attaches to
// its NNetScanner are bound to the main run loop, so conversion and delivery run on the GUI thread
// too, whatever thread the NNetScanner reports from; a report of a scanner that has been replaced
// since is dropped. The delivery state (pending list, timer, time of the last delivery) and the
// listener lists are guarded by the scanner's lock; the lists are copied under it and the copies are
// called after leaving it, so a listener may edit the lists or stop the scanner from its call.
//
// Lifetime: the owner (the server list) is not retained; it calls `detach` before it lets a scanner
// go. The destructor stops the NNetScanner and cancels the timer.
//
// Log tag "QDNetScanner".
#pragma once

#include <cstdint>
#include <functional>

#include "discovery/NNetScanner.h"
#include "foundation/NClassFactory.h"
#include "foundation/containers/NArray.h"
#include "foundation/containers/NDictionary.h"
#include "foundation/core/NLock.h"
#include "foundation/core/NObject.h"
#include "foundation/core/NSelector.h"
#include "foundation/text/NString.h"
#include "foundation/thread/NSelectorList.h"
#include "settings/QDSettingsModel.h"
#include "settings/QDSettingsModelBuilder.h"

class NKeychain;
class NNetScannerServer;
class QDServerInfo;

// ---- settings keys ----
#define kQDNetScannerKeyType NSTR("kNetScannerType")
#define kQDNetScannerKeyStoredCategoryUID NSTR("kNetScannerStoredCategoryUID")
#define kQDNetScannerKeyStoredCategoryName NSTR("kNetScannerStoredCategoryName")
#define kQDNetScannerKeySubnetIface NSTR("kNetScannerSubnetIface")
#define kQDNetScannerKeySubnetIfaceFriendlyName NSTR("kNetScannerSubnetIfaceFriendlyName")
#define kQDNetScannerKeySubnetIfaceUnavailable NSTR("kNetScannerSubnetIfaceUnavailable")
#define kQDNetScannerKeySubnetIP NSTR("kNetScannerSubnetIP")
#define kQDNetScannerKeySubnetIPStart NSTR("kNetScannerSubnetIPStart")
#define kQDNetScannerKeySubnetIPEnd NSTR("kNetScannerSubnetIPEnd")
#define kQDNetScannerKeySubnetIPMask NSTR("kNetScannerSubnetIPMask")
#define kQDNetScannerKeySubnetMaskBits NSTR("kNetScannerSubnetMaskBits")
#define kQDNetScannerKeySubnetScanRFB NSTR("kNetScannerSubnetScanRFB")
#define kQDNetScannerKeySubnetRFBPort NSTR("kNetScannerSubnetRFBPort")
#define kQDNetScannerKeySubnetScanRDP NSTR("kNetScannerSubnetScanRDP")
#define kQDNetScannerKeySubnetRDPPort NSTR("kNetScannerSubnetRDPPort")
#define kQDNetScannerKeySubnetScanSSH NSTR("kNetScannerSubnetScanSSH")
#define kQDNetScannerKeySubnetSSHPort NSTR("kNetScannerSubnetSSHPort")
#define kQDNetScannerKeyUnifiedUseLAN NSTR("kNetScannerUnifiedUseLAN")

// ---- scanner types (values of kNetScannerType) ----
#define kQDNetScannerTypeStored NSTR("kNetScannerTypeStored")
#define kQDNetScannerTypeQC NSTR("kNetScannerTypeQC")
#define kQDNetScannerTypeInet NSTR("kNetScannerTypeInet")
#define kQDNetScannerTypeBonjour NSTR("kNetScannerTypeBonjour")
#define kQDNetScannerTypeLocalNetwork NSTR("kNetScannerTypeLocalNetwork")
#define kQDNetScannerTypeNetBIOS NSTR("kNetScannerTypeNetBIOS")
#define kQDNetScannerTypeNetworkRange NSTR("kNetScannerTypeNetworkRange")
#define kQDNetScannerTypeNetworkNetmask NSTR("kNetScannerTypeNetworkNetmask")
#define kQDNetScannerTypeNetworkAddress NSTR("kNetScannerTypeNetworkAddress")
#define kQDNetScannerTypeUnified NSTR("kNetScannerTypeUnified")

// ---- form-model names ----
#define kQDNetScannerModel NSTR("kNetScannerModel")
#define kQDNetScannerModelMainParams NSTR("kNetScannerModelMainParams")
#define kQDNetScannerModelAdditionalParams NSTR("kNetScannerModelAdditionalParams")

// ---- validation error keys ----
#define kQDNetScannerErrorIP NSTR("kNetScannerErrorIP")
#define kQDNetScannerErrorIPStart NSTR("kNetScannerErrorIPStart")
#define kQDNetScannerErrorIPEnd NSTR("kNetScannerErrorIPEnd")
#define kQDNetScannerErrorIPMask NSTR("kNetScannerErrorIPMask")
#define kQDNetScannerErrorMaskBits NSTR("kNetScannerErrorMaskBits")
#define kQDNetScannerErrorCategoryName NSTR("kNetScannerErrorCategoryName")

// ---- form types of QDNetScannerForm ----
#define kQDNetScannerFormMessage NSTR("kNetScannerFormMessage")
#define kQDNetScannerFormStoredMainNoComputers NSTR("kNetScannerFormStoredMainNoComputers")
#define kQDNetScannerFormStoredMainLoggedNoComputers NSTR("kNetScannerFormStoredMainLoggedNoComputers")

// ---- scanner uids ----
#define kQDNetScannerUidUnified NSTR("__unifiedScanner__")
#define kQDNetScannerUidAllServers NSTR("__allServers__")

// What a scanner shows in place of an empty list: a message, or a named page of the list view.
class QDNetScannerForm : public NObject {
    N_OBJECT(QDNetScannerForm)
public:
    static NRef<QDNetScannerForm> initWithType(NString* formType, NObject* object);
    // A "kNetScannerFormMessage" form whose object is the message text.
    static NRef<QDNetScannerForm> formWithMessage(NString* message);
    // A form without object.
    static NRef<QDNetScannerForm> formWithType(NString* formType);
    void* cast(const char* token) override;

    NRef<NString> formType() const { return formType_; }
    NRef<NObject> object() const { return object_; }
    // The message of a message form, else null.
    NRef<NString> message() const;

protected:
    QDNetScannerForm(NString* formType, NObject* object);
    ~QDNetScannerForm() override = default;

private:
    NRef<NString> formType_;
    NRef<NObject> object_;
};

// What the scanners ask of the server list that owns them. The server list implements it; every
// operation is called on the GUI thread.
class MQDNetScannerOwner : public virtual MObject {
    N_INTERFACE(MQDNetScannerOwner)
public:
    // The stored computers (settings objects) of a group, in the list's order: all of them for
    // "__allServers__", else those whose "categories" hold the uid.
    virtual NRef<NArray> serversInCategory(NString* uid) = 0;
    // Host name -> array of address texts, consulted before any name look-up; may be null.
    virtual NRef<NDictionary> configuration() = 0;
    virtual uint64_t storedServerCount() = 0;
    virtual uint64_t scannerCount() = 0;
    // True when the list has a cloud machine list that is logged in.
    virtual bool isCloudMachineListLoggedIn() = 0;
    // The keychain of the server storage (for the settings made from discovered computers); may be
    // null.
    virtual NRef<NKeychain> storageKeychain() = 0;

protected:
    MQDNetScannerOwner() = default;
    ~MQDNetScannerOwner() override = default;
};

// A one-shot call on the GUI thread after a delay, until cancelled.
class QDNetScannerAlarm : public NObject {
    N_OBJECT(QDNetScannerAlarm)
public:
    void* cast(const char* token) override;
    // No call follows (one already running finishes). Allowed from any thread.
    virtual void cancel() = 0;

protected:
    QDNetScannerAlarm() = default;
    ~QDNetScannerAlarm() override = default;
};

class QDNetScanner : public NObject, public QDSettingsModel, public QDSettingsModelBuilder {
    N_OBJECT(QDNetScanner)
public:
    using StartedList = NSelectorList<NRef<QDNetScanner>>;
    using ItemsChangedList = NSelectorList<NRef<QDNetScanner>, NRef<NArray>>;
    using FinishedList = NSelectorList<NRef<QDNetScanner>>;
    struct Observers {
        StartedList scanStartedSelectors;        // (scanner)
        ItemsChangedList itemsChangedSelectors;  // (scanner, NArray of QDServerInfo)
        FinishedList scanFinishedSelectors;      // (scanner)
    };

    // The clock of the coalescing (seconds since 1 January 2001) and the maker of its one-shot timer
    // (seconds, what to call); tests replace both.
    using Clock = std::function<double()>;
    using AlarmMaker = std::function<NRef<QDNetScannerAlarm>(double seconds, NVoidSelector* action)>;

    // The window within which a second list waits.
    static constexpr double kCoalescingSeconds = 1.0;

    // ---- factories ----
    // `scannerWithSettings` of {"kNetScannerType": type}.
    static NRef<QDNetScanner> scannerWithType(NString* type, MQDNetScannerOwner* owner,
                                              NClassFactory* factory = nullptr);
    // A stored group for "kNetScannerTypeStored" (with the settings' group uid and name), a local
    // scanner without uid for any other type; null for settings without a type text. The factory
    // (null: the shared one) provides the interface list, the DNS-SD scanner, the policy service and
    // the application settings.
    static NRef<QDNetScanner> scannerWithSettings(NDictionary* settings, MQDNetScannerOwner* owner,
                                                  NClassFactory* factory = nullptr);
    // The translated title of a scanner type; an unknown type is its own title.
    static NRef<NString> scannerTitle(NString* type);

    // ---- object operations ----
    void* cast(const char* token) override;
    // Another scanner with an equal uid (two null uids are equal).
    bool isEqual(MObject* other) override;
    uint64_t hash() override;
    NRef<NString> description() override;

    // ---- settings model (base behaviour) ----
    NRef<NObject> objectForKey(NString* key) override;
    // Refused: -1, nothing changes.
    NResult setObjectForKey(MObject* value, NString* key) override;
    NRef<NDictionary> propertyDescriptorForKey(NString* key) override;
    NRef<NMutableArray> validate() override;

    // ---- scanner operations ----
    // Builds the NNetScanner from the settings (the base builds none).
    virtual void createScanner();
    virtual NRef<NString> scannerType() = 0;
    virtual bool isLocalScanner() = 0;
    virtual NRef<NDictionary> settings() = 0;
    virtual bool isAvailable() = 0;
    // Nothing while the scanner runs; else builds it and starts it.
    virtual void startScan();
    // Stops the scanner and forgets a waiting list.
    virtual void stopScan();
    // Rebuilds the scanner and restarts it (DNS-SD type: nothing). When none can be built the
    // listeners still see a started scan, an empty list and a finished scan.
    virtual void rescan();
    virtual NRef<NString> detailText();
    virtual bool canRefresh() = 0;
    virtual bool isScanning();
    virtual NRef<NString> title();
    virtual NRef<NString> displayTitle();
    // What to show when no item is shown (or null to show nothing special): the search text and the
    // number of items shown.
    virtual NRef<QDNetScannerForm> emptyListForm(NString* searchText, uint64_t shownItems) = 0;
    virtual bool hasItems() = 0;
    virtual bool isEditable();
    virtual NRef<NArray> discoveredServers() = 0;
    // Stops and releases the scanner and empties the three listener lists.
    void detach();

    // The names other parts of the program use.
    void refresh() { rescan(); }
    // 1 for a local scanner, 0 for a stored group.
    int32_t scannerKind() { return isLocalScanner() ? 1 : 0; }

    // ---- listeners ----
    template <class Edit>
    void editObservers(Edit&& edit) {
        NLockGuard guard(lock_);
        edit(observers_);
    }

    // ---- state ----
    NRef<NString> uid();
    MQDNetScannerOwner* owner() const { return owner_; }
    // The current NNetScanner, or null.
    NRef<NNetScanner> scanner();
    double lastNotifyTime();
    bool hasPendingItems();
    void setClock(Clock clock, AlarmMaker alarms);

    // ---- conversion ----
    // One item per host record, in order (null records are skipped).
    static NRef<NMutableArray> itemsWithRecords(NArray* records);
    static NRef<QDServerInfo> itemWithRecord(NNetScannerServer* record);

    // ---- the handlers on the NNetScanner (GUI thread) ----
    void scannerDidStart(NRef<NNetScanner> scanner);
    void scannerServersChanged(NRef<NNetScanner> scanner, NRef<NArray> records);
    void scannerDidFinish(NRef<NNetScanner> scanner);
    // Delivers a waiting list.
    void flushPendingItems();

protected:
    QDNetScanner(MQDNetScannerOwner* owner, NString* uid, NClassFactory* factory);
    ~QDNetScanner() override;

    // The factory given at creation, or the shared one.
    NRef<NClassFactory> factory();
    // Forgets the time of the last delivery and a waiting list, and cancels the timer.
    void resetDelivery();
    // Replaces the NNetScanner (the old one is stopped and let go); a new one gets the handlers.
    void installScanner(NNetScanner* scanner);
    void setUid(NString* uid);

    NRecursiveLock lock_;

private:
    void callStarted();
    void callItemsChanged(NArray* items);
    void callFinished();
    // Takes the timer out (the caller cancels it after leaving the lock).
    NRef<QDNetScannerAlarm> takeAlarmLocked();
    double now();

    MQDNetScannerOwner* owner_;  // not retained
    NRef<NClassFactory> factory_;
    NRef<NString> uid_;
    NRef<NNetScanner> scanner_;
    NRef<QDNetScannerAlarm> notifyTimer_;
    double lastNotifyTime_ = 0;
    NRef<NArray> pendingItems_;
    Observers observers_;
    Clock clock_;
    AlarmMaker alarms_;
};
