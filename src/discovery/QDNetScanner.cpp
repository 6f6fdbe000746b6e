#include "discovery/QDNetScanner.h"

#include "discovery/NNetScannerServer.h"
#include "discovery/NNetScannerService.h"
#include "foundation/containers/NData.h"
#include "foundation/containers/NNumber.h"
#include "foundation/core/NClock.h"
#include "foundation/core/NLog.h"
#include "foundation/text/NLocalize.h"
#include "foundation/thread/NTimer.h"
#include "net/NSocketAddress.h"
#include "settings/QDServerInfo.h"

namespace {

// The timer of the GUI thread behind the default alarm.
class QDNetScannerTimerAlarm final : public QDNetScannerAlarm {
public:
    static NRef<QDNetScannerAlarm> make(double seconds, NVoidSelector* action) {
        NRef<QDNetScannerTimerAlarm> alarm = nnew<QDNetScannerTimerAlarm>(action);
        NRef<NTimer::Selector> fire =
            NSelectorBase::selectorWithMethod(alarm.get(), &QDNetScannerTimerAlarm::fired);
        NRef<NTimer> timer = NTimer::scheduledTimer(seconds, fire.get(), false, nullptr);
        {
            NLockGuard guard(alarm->lock_);
            alarm->timer_ = timer;
        }
        return alarm;
    }
    explicit QDNetScannerTimerAlarm(NVoidSelector* action) : action_(action) {}
    void cancel() override {
        NRef<NTimer> timer;
        {
            NLockGuard guard(lock_);
            cancelled_ = true;
            timer = timer_;
        }
        if (timer) timer->invalidate();
    }

protected:
    ~QDNetScannerTimerAlarm() override { cancel(); }

private:
    void fired(NRef<NTimer>) {
        NRef<NVoidSelector> action;
        {
            NLockGuard guard(lock_);
            if (cancelled_) return;
            action = action_;
        }
        if (action) action->perform();
    }

    NRecursiveLock lock_;
    NRef<NTimer> timer_;
    NRef<NVoidSelector> action_;
    bool cancelled_ = false;
};

// A TXT value as text: a string as it is, data as UTF-8; null otherwise.
NRef<NString> qdNetScannerTXTText(NDictionary* txt, const char* key) {
    if (!txt) return nullptr;
    NRef<NObject> value = txt->objectForKey(NString::stringWithUTF8String(key).get());
    if (NRef<NString> text = NRef<NString>(ncast<NString>(value.get()))) return text;
    if (NRef<NData> data = NRef<NData>(ncast<NData>(value.get())))
        return NString::stringWithBytes(data->bytes(), data->length(), NStringEncodingUTF8);
    return nullptr;
}

bool qdNetScannerTXTIsOne(NDictionary* txt, const char* key) {
    NRef<NString> text = qdNetScannerTXTText(txt, key);
    return text && text->isEqual(NSTR("1"));
}

// The name of a record shown when no DNS-SD or NetBIOS name is known: a host name up to its first
// full stop (when the stop is not its first character), an IPv4 address text whole.
NRef<NString> qdNetScannerShortName(NString* displayName) {
    if (!displayName) return nullptr;
    if (NSocketAddressPosix::addressWithString(displayName) &&
        NSocketAddressPosix::addressWithString(displayName)->family() == kNSocketAddressFamilyIPv4)
        return NRef<NString>(displayName);
    NRange stop = displayName->rangeOfString(NSTR("."));
    if (stop.location == NNotFound || stop.location == 0) return NRef<NString>(displayName);
    return displayName->substringToIndex(stop.location);
}

}  // namespace

// ---- QDNetScannerForm ----

QDNetScannerForm::QDNetScannerForm(NString* formType, NObject* object)
    : formType_(formType), object_(object) {}

NRef<QDNetScannerForm> QDNetScannerForm::initWithType(NString* formType, NObject* object) {
    return nadoptNew(new QDNetScannerForm(formType, object));
}

NRef<QDNetScannerForm> QDNetScannerForm::formWithMessage(NString* message) {
    return initWithType(kQDNetScannerFormMessage, message);
}

NRef<QDNetScannerForm> QDNetScannerForm::formWithType(NString* formType) {
    return initWithType(formType, nullptr);
}

void* QDNetScannerForm::cast(const char* token) {
    N_CAST_AS(QDNetScannerForm)
    return NObject::cast(token);
}

NRef<NString> QDNetScannerForm::message() const {
    if (!formType_ || !formType_->isEqual(kQDNetScannerFormMessage)) return nullptr;
    return NRef<NString>(ncast<NString>(object_.get()));
}

void* QDNetScannerAlarm::cast(const char* token) {
    N_CAST_AS(QDNetScannerAlarm)
    return NObject::cast(token);
}

// ---- QDNetScanner: factories and titles ----

QDNetScanner::QDNetScanner(MQDNetScannerOwner* owner, NString* uid, NClassFactory* factory)
    : owner_(owner), factory_(factory), uid_(uid) {}

QDNetScanner::~QDNetScanner() {
    NRef<NNetScanner> scanner = scanner_;
    scanner_ = nullptr;
    if (scanner) {
        scanner->removeObserversForTarget(this);
        scanner->stop();
    }
    if (notifyTimer_) notifyTimer_->cancel();
}

NRef<NString> QDNetScanner::scannerTitle(NString* type) {
    if (!type) return nullptr;
    struct Title {
        NString* type;
        const char* text;
        bool translated;
    };
    const Title titles[] = {
        {kQDNetScannerTypeStored, "Stored", true},
        {kQDNetScannerTypeQC, "Ready Relay", true},
        {kQDNetScannerTypeInet, "Corvend Cloud", false},
        {kQDNetScannerTypeBonjour, "Bonjour", true},
        {kQDNetScannerTypeLocalNetwork, "Local Network", true},
        {kQDNetScannerTypeNetBIOS, "NetBIOS", true},
        {kQDNetScannerTypeNetworkRange, "Network Range", true},
        {kQDNetScannerTypeNetworkNetmask, "Network Netmask", true},
        {kQDNetScannerTypeNetworkAddress, "Network Address", true},
        {kQDNetScannerTypeUnified, "Nearby Computers", true},
    };
    for (const Title& t : titles) {
        if (!type->isEqual(t.type)) continue;
        return t.translated ? nlocalize(t.text, "Scanner type title") : NString::stringWithUTF8String(t.text);
    }
    return NRef<NString>(type);
}

// ---- object operations ----

void* QDNetScanner::cast(const char* token) {
    N_CAST_AS(QDNetScanner)
    if (void* p = NObject::cast(token)) return p;
    N_CAST_AS(QDSettingsModel)
    N_CAST_AS(QDSettingsModelBuilder)
    return nullptr;
}

bool QDNetScanner::isEqual(MObject* other) {
    QDNetScanner* scanner = ncast<QDNetScanner>(other);
    if (!scanner) return false;
    if (scanner == this) return true;
    return nisEqualObjects(uid().get(), scanner->uid().get());
}

uint64_t QDNetScanner::hash() {
    NRef<NString> own = uid();
    return own ? own->hash() : 0;
}

NRef<NString> QDNetScanner::description() {
    NRef<NString> type = scannerType();
    if (type && (type->isEqual(kQDNetScannerTypeLocalNetwork) || type->isEqual(kQDNetScannerTypeNetBIOS))) {
        NRef<NDictionary> own = settings();
        NRef<NObject> iface = own ? own->objectForKey(kQDNetScannerKeySubnetIface) : nullptr;
        return NString::stringWithFormat(NSTR("QDNetScanner: %N iface %N UID %N"), type.get(), iface.get(),
                                         uid().get());
    }
    return NString::stringWithFormat(NSTR("QDNetScanner: %N UUID %N"), type.get(), uid().get());
}

// ---- settings model ----

NRef<NObject> QDNetScanner::objectForKey(NString*) {
    return nullptr;
}

NResult QDNetScanner::setObjectForKey(MObject*, NString*) {
    return NResult(-1);
}

NRef<NDictionary> QDNetScanner::propertyDescriptorForKey(NString*) {
    return nullptr;
}

NRef<NMutableArray> QDNetScanner::validate() {
    return NMutableArray::array();
}

// ---- scanner operations ----

void QDNetScanner::createScanner() {}

void QDNetScanner::startScan() {
    NRef<NNetScanner> current = scanner();
    if (current && current->isRunning()) return;
    createScanner();
    current = scanner();
    if (current) current->start();
}

void QDNetScanner::stopScan() {
    NRef<NNetScanner> current = scanner();
    if (current) current->stop();
    NRef<QDNetScannerAlarm> alarm;
    {
        NLockGuard guard(lock_);
        pendingItems_ = nullptr;
        alarm = takeAlarmLocked();
    }
    if (alarm) alarm->cancel();
}

void QDNetScanner::rescan() {
    NRef<NString> type = scannerType();
    if (type && type->isEqual(kQDNetScannerTypeBonjour)) return;
    createScanner();
    NRef<NNetScanner> current = scanner();
    if (current) {
        current->restart();
        return;
    }
    callStarted();
    callItemsChanged(NArray::array().get());
    callFinished();
}

NRef<NString> QDNetScanner::detailText() {
    return NString::string();
}

bool QDNetScanner::isScanning() {
    NRef<NNetScanner> current = scanner();
    return current && current->isRunning();
}

NRef<NString> QDNetScanner::title() {
    return scannerTitle(scannerType().get());
}

NRef<NString> QDNetScanner::displayTitle() {
    return title();
}

bool QDNetScanner::isEditable() {
    return true;
}

void QDNetScanner::detach() {
    installScanner(nullptr);
    NRef<QDNetScannerAlarm> alarm;
    {
        NLockGuard guard(lock_);
        pendingItems_ = nullptr;
        alarm = takeAlarmLocked();
        observers_.scanStartedSelectors.removeAll();
        observers_.itemsChangedSelectors.removeAll();
        observers_.scanFinishedSelectors.removeAll();
    }
    if (alarm) alarm->cancel();
}

// ---- state ----

NRef<NString> QDNetScanner::uid() {
    NLockGuard guard(lock_);
    return uid_;
}

void QDNetScanner::setUid(NString* uid) {
    NLockGuard guard(lock_);
    uid_ = NRef<NString>(uid);
}

NRef<NNetScanner> QDNetScanner::scanner() {
    NLockGuard guard(lock_);
    return scanner_;
}

double QDNetScanner::lastNotifyTime() {
    NLockGuard guard(lock_);
    return lastNotifyTime_;
}

bool QDNetScanner::hasPendingItems() {
    NLockGuard guard(lock_);
    return pendingItems_ != nullptr;
}

void QDNetScanner::setClock(Clock clock, AlarmMaker alarms) {
    NLockGuard guard(lock_);
    clock_ = std::move(clock);
    alarms_ = std::move(alarms);
}

NRef<NClassFactory> QDNetScanner::factory() {
    return factory_ ? factory_ : NClassFactory::shared();
}

double QDNetScanner::now() {
    Clock clock;
    {
        NLockGuard guard(lock_);
        clock = clock_;
    }
    return clock ? clock() : NClock::unixTime() - kNTimeIntervalSince1970To2001;
}

void QDNetScanner::resetDelivery() {
    NRef<QDNetScannerAlarm> alarm;
    {
        NLockGuard guard(lock_);
        lastNotifyTime_ = 0;
        pendingItems_ = nullptr;
        alarm = takeAlarmLocked();
    }
    if (alarm) alarm->cancel();
}

NRef<QDNetScannerAlarm> QDNetScanner::takeAlarmLocked() {
    NRef<QDNetScannerAlarm> alarm = notifyTimer_;
    notifyTimer_ = nullptr;
    return alarm;
}

void QDNetScanner::installScanner(NNetScanner* scanner) {
    NRef<NNetScanner> old;
    {
        NLockGuard guard(lock_);
        old = scanner_;
        scanner_ = NRef<NNetScanner>(scanner);
    }
    if (old && old.get() != scanner) {
        old->removeObserversForTarget(this);
        old->stop();
    }
    if (!scanner || old.get() == scanner) return;
    // Bound to the main run loop: whatever thread the scanner reports from, conversion and delivery
    // run on the GUI thread.
    scanner->editObservers([this](NNetScanner::Observers& observers) {
        observers.startedSelectors.addMethodOnMainThread(this, &QDNetScanner::scannerDidStart);
        observers.serversChangedSelectors.addMethodOnMainThread(this, &QDNetScanner::scannerServersChanged);
        observers.finishedSelectors.addMethodOnMainThread(this, &QDNetScanner::scannerDidFinish);
    });
}

// ---- listeners ----

void QDNetScanner::callStarted() {
    StartedList list;
    {
        NLockGuard guard(lock_);
        list = observers_.scanStartedSelectors;
    }
    list.perform(NRef<QDNetScanner>(this));
}

void QDNetScanner::callItemsChanged(NArray* items) {
    ItemsChangedList list;
    {
        NLockGuard guard(lock_);
        list = observers_.itemsChangedSelectors;
    }
    list.perform(NRef<QDNetScanner>(this), NRef<NArray>(items));
}

void QDNetScanner::callFinished() {
    FinishedList list;
    {
        NLockGuard guard(lock_);
        list = observers_.scanFinishedSelectors;
    }
    list.perform(NRef<QDNetScanner>(this));
}

// ---- the handlers ----

void QDNetScanner::scannerDidStart(NRef<NNetScanner> reporting) {
    if (reporting.get() != scanner().get()) return;  // a scanner replaced since
    double time = now();
    callStarted();
    NLockGuard guard(lock_);
    // The first results of a scan wait up to the window.
    lastNotifyTime_ = time;
}

void QDNetScanner::scannerServersChanged(NRef<NNetScanner> reporting, NRef<NArray> records) {
    if (reporting.get() != scanner().get()) return;
    {
        NLockGuard guard(lock_);
        if (observers_.itemsChangedSelectors.isEmpty()) return;  // nobody listens: not converted
    }
    NRef<NMutableArray> items = itemsWithRecords(records.get());
    double time = now();
    bool immediate;
    AlarmMaker alarms;
    NRef<QDNetScannerAlarm> old;
    {
        NLockGuard guard(lock_);
        old = takeAlarmLocked();
        immediate = time - lastNotifyTime_ > kCoalescingSeconds;
        if (immediate) {
            lastNotifyTime_ = time;
            pendingItems_ = nullptr;
        } else {
            pendingItems_ = items;  // replaces a list still waiting
            alarms = alarms_;
        }
    }
    if (old) old->cancel();
    if (immediate) {
        callItemsChanged(items.get());
        return;
    }
    NRef<NVoidSelector> flush = NSelectorBase::selectorWithMethod(this, &QDNetScanner::flushPendingItems);
    NRef<QDNetScannerAlarm> alarm = alarms ? alarms(kCoalescingSeconds, flush.get())
                                           : QDNetScannerTimerAlarm::make(kCoalescingSeconds, flush.get());
    {
        NLockGuard guard(lock_);
        if (pendingItems_.get() == items.get()) {
            old = takeAlarmLocked();
            notifyTimer_ = alarm;
            alarm = nullptr;
        }
    }
    if (old) old->cancel();
    if (alarm) alarm->cancel();  // delivered or replaced meanwhile
}

void QDNetScanner::flushPendingItems() {
    NRef<NArray> items;
    double time = now();
    {
        NLockGuard guard(lock_);
        if (observers_.itemsChangedSelectors.isEmpty() || !pendingItems_) return;
        items = pendingItems_;
        pendingItems_ = nullptr;
        lastNotifyTime_ = time;
    }
    callItemsChanged(items.get());
}

void QDNetScanner::scannerDidFinish(NRef<NNetScanner> reporting) {
    if (reporting.get() != scanner().get()) return;
    flushPendingItems();
    NRef<QDNetScannerAlarm> alarm;
    {
        NLockGuard guard(lock_);
        alarm = takeAlarmLocked();
    }
    if (alarm) alarm->cancel();
    callFinished();
}

// ---- conversion ----

NRef<NMutableArray> QDNetScanner::itemsWithRecords(NArray* records) {
    NRef<NMutableArray> items = NMutableArray::array();
    NFOREACH(NNetScannerServer, record, records) {
        if (!record) continue;
        NRef<QDServerInfo> item = itemWithRecord(record.get());
        if (item) items->addObject(item.get());
    }
    return items;
}

NRef<QDServerInfo> QDNetScanner::itemWithRecord(NNetScannerServer* record) {
    if (!record) return nullptr;
    NRef<NSocketAddress> first = record->firstAddress();
    NRef<NString> firstText = first ? first->stringValue() : nullptr;

    bool advertised = false;
    NRef<NString> name = record->bonjourName();
    if (name) {
        advertised = true;
    } else {
        name = record->netbiosName();
        if (!name) name = qdNetScannerShortName(record->displayName().get());
    }
    NRef<NString> host = record->name();
    if (!host) host = firstText;

    NRef<QDServerInfo> item = QDServerInfo::initWithName(name.get(), host.get());
    item->setAdvertised(advertised);
    if (first) item->setAddresses(first.get());
    item->setOnLocalNetwork(record->pingAnswered() || record->isAlive());

    int64_t udpPort = -1;
    int64_t tcpPort = -1;
    NRef<NArray> services = record->services();
    NFOREACH(NNetScannerService, service, services) {
        if (!service || !service->isValid()) continue;
        int64_t port = static_cast<int64_t>(service->port());
        switch (service->kind()) {
            case kNNetScannerServiceRFB: {
                NRef<NNetScannerServiceRFB> rfb =
                    NRef<NNetScannerServiceRFB>(ncast<NNetScannerServiceRFB>(service.get()));
                (void)item->addVNCConnection(port, rfb ? static_cast<int32_t>(rfb->major()) : 0,
                                             rfb ? static_cast<int32_t>(rfb->minor()) : 0);
                break;
            }
            case kNNetScannerServiceSSH:
                (void)item->addConnection(kQDConnectionTypeSSH, port);
                break;
            case kNNetScannerServiceRDP:
                (void)item->addConnection(kQDConnectionTypeRDP, port);
                break;
            case kNNetScannerServiceAgent:
            case kNNetScannerServiceQDPTCP:
            case kNNetScannerServiceQDPUDP: {
                NRef<NDictionary> txt = service->txtRecord();
                bool qdp = false;
                bool fileTransfer = false;
                if (txt) {
                    item->setOS(qdNetScannerTXTText(txt.get(), "os").get());
                    qdp = qdNetScannerTXTIsOne(txt.get(), "qdp");
                    fileTransfer = qdNetScannerTXTIsOne(txt.get(), "qdp_ft");
                }
                if (service->kind() == kNNetScannerServiceQDPUDP) {
                    udpPort = port;
                } else if (service->kind() == kNNetScannerServiceQDPTCP) {
                    (void)item->addQDPConnection(port, true);
                    tcpPort = port;
                } else {
                    (void)item->addConnection(kQDConnectionTypeQDP, port);
                    item->setHasQDPService(qdp);
                    item->setHasQDPFileTransferService(fileTransfer);
                }
                break;
            }
            default:
                break;  // ARD, AMT and others add no connection
        }
    }
    if (udpPort > 0 && tcpPort < 0) (void)item->addQDPConnection(udpPort, false);
    return item;
}
