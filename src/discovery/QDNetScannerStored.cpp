#include "discovery/QDNetScannerStored.h"

#include "discovery/NNetScannerServer.h"
#include "discovery/NNetScannerService.h"
#include "discovery/NNetScannerSubnet.h"
#include "foundation/containers/NGUID.h"
#include "foundation/core/NLog.h"
#include "foundation/text/NLocalize.h"
#include "settings/QDConnectionTypes.h"
#include "settings/RFBServerSettings.h"

namespace {

constexpr char kQDNetScannerStoredTag[] = "QDNetScannerStored";

}  // namespace

QDNetScannerStored::QDNetScannerStored(MQDNetScannerOwner* owner, NString* uid, NString* name,
                                       NClassFactory* factory)
    : QDNetScanner(owner, uid, factory), name_(name ? NRef<NString>(name) : NString::string()) {}

NRef<QDNetScannerStored> QDNetScannerStored::create(NString* uid, NString* name, MQDNetScannerOwner* owner,
                                                    NClassFactory* factory) {
    NRef<NString> own(uid);
    if (!own) own = NGUID::createRandom()->UUIDString();
    return nadoptNew(new QDNetScannerStored(owner, own.get(), name, factory));
}

void* QDNetScannerStored::cast(const char* token) {
    N_CAST_AS(QDNetScannerStored)
    return QDNetScanner::cast(token);
}

NRef<NObject> QDNetScannerStored::copy() {
    NRef<NClassFactory> own = factory();
    return NRef<NObject>(create(uid().get(), name().get(), owner(), own.get()).get());
}

// ---- the name ----

void QDNetScannerStored::setName(NString* name) {
    NLockGuard guard(lock_);
    name_ = NRef<NString>(name);
}

NRef<NString> QDNetScannerStored::name() {
    NLockGuard guard(lock_);
    return name_;
}

bool QDNetScannerStored::isAllServers() {
    NRef<NString> own = uid();
    return own && own->isEqual(kQDNetScannerUidAllServers);
}

// ---- settings model ----

NRef<NObject> QDNetScannerStored::objectForKey(NString* key) {
    if (!key || !key->isEqual(kQDNetScannerKeyStoredCategoryName)) return nullptr;
    return NRef<NObject>(name().get());
}

NResult QDNetScannerStored::setObjectForKey(MObject* value, NString* key) {
    if (!key || !key->isEqual(kQDNetScannerKeyStoredCategoryName)) return NResult(-1);
    setName(ncast<NString>(value));
    return NResult(0);
}

NRef<NMutableArray> QDNetScannerStored::formModel(NString* kind, NDictionary*) {
    NRef<NMutableArray> form = NMutableArray::array();
    if (isAllServers() || !nisEqualObjects(kind, kQDNetScannerModel)) return form;
    addSectionHeader(form.get(), nlocalize("Group name", "Group settings section header").get(),
                     kQDSettingsSectionLevelSection);
    addStringField(form.get(), kQDNetScannerKeyStoredCategoryName, nullptr,
                   nlocalize("enter name", "Group name prompt").get(), true, false);
    return form;
}

NRef<NMutableArray> QDNetScannerStored::validate() {
    NRef<NMutableArray> errors = NMutableArray::array();
    NRef<NString> own = name();
    if (!own || own->length() == 0)
        QDSettingsModelValidateError::addError(errors.get(), this, kQDNetScannerKeyStoredCategoryName,
                                               kQDNetScannerErrorCategoryName);
    return errors;
}

// ---- scanner operations ----

NRef<NString> QDNetScannerStored::scannerType() {
    return NRef<NString>(kQDNetScannerTypeStored);
}

NRef<NDictionary> QDNetScannerStored::settings() {
    NRef<NMutableDictionary> own =
        NMutableDictionary::dictionaryWithObjectForKey(kQDNetScannerTypeStored, kQDNetScannerKeyType);
    own->setObjectForKeyOrRemove(uid().get(), kQDNetScannerKeyStoredCategoryUID);
    own->setObjectForKeyOrRemove(name().get(), kQDNetScannerKeyStoredCategoryName);
    return NRef<NDictionary>(own.get());
}

NRef<NArray> QDNetScannerStored::members() {
    MQDNetScannerOwner* list = owner();
    NRef<NArray> found = list ? list->serversInCategory(uid().get()) : nullptr;
    return found ? found : NArray::array();
}

NRef<NArray> QDNetScannerStored::discoveredServers() {
    return members();
}

bool QDNetScannerStored::hasItems() {
    if (isAllServers()) {
        MQDNetScannerOwner* list = owner();
        return list && list->storedServerCount() > 0;
    }
    return members()->count() > 0;
}

bool QDNetScannerStored::isEditable() {
    return !isAllServers();
}

NRef<NString> QDNetScannerStored::title() {
    return name();
}

bool QDNetScannerStored::canRefresh() {
    NRef<NArray> computers = members();
    NFOREACH(RFBServerSettings, computer, computers) {
        if (computer && RFBServerSettings::hasKnownConnectionType(computer.get())) return true;
    }
    return false;
}

NRef<QDNetScannerForm> QDNetScannerStored::emptyListForm(NString* searchText, uint64_t shownItems) {
    if (searchText && searchText->length() > 0) {
        NRef<NString> pattern = nlocalize("We did not find computers matching '%1'.",
                                          "No computers found in scanner while searching");
        return QDNetScannerForm::formWithMessage(
            NRef<NString>(pattern->stringByReplacingOccurrencesOfString(NSTR("%1"), searchText).get()).get());
    }
    if (shownItems != 0) return nullptr;
    MQDNetScannerOwner* list = owner();
    bool emptyList = list && list->storedServerCount() == 0 && list->scannerCount() == 1;
    if (emptyList || isAllServers()) {
        bool loggedIn = list && list->isCloudMachineListLoggedIn();
        return QDNetScannerForm::formWithType(loggedIn ? kQDNetScannerFormStoredMainLoggedNoComputers
                                                       : kQDNetScannerFormStoredMainNoComputers);
    }
    return QDNetScannerForm::formWithMessage(
        nlocalize("There are no computers in this group yet.", "Empty group message").get());
}

NRef<NMutableArray> QDNetScannerStored::probeRecords() {
    NRef<NMutableArray> records = NMutableArray::array();
    NRef<NArray> computers = members();
    NFOREACH(RFBServerSettings, computer, computers) {
        if (!computer) continue;
        if (!nisEqualObjects(computer->agentUseAgentKind().get(), kRFBAgentUseAgentNone)) continue;
        NRef<NString> address = computer->address();
        if (!address || address->length() == 0) continue;
        NRef<NString> type =
            NRef<NString>(ncast<NString>(computer->objectForKey(kRFBKeyConnectionType).get()));
        if (!RFBServerSettings::hasKnownConnectionType(computer.get())) continue;
        if (computer->objectForKey(kRFBKeySSHTunnelUID) || computer->objectForKey(kRFBKeyRDPTsgUID)) continue;
        int32_t kind;
        if (type->isEqual(kQDConnectionTypeVNC)) {
            kind = kNNetScannerServiceRFB;
        } else if (type->isEqual(kQDConnectionTypeRDP)) {
            kind = kNNetScannerServiceRDP;
        } else {
            nlog(kQDNetScannerStoredTag, nullptr, kNLogLevelDebug, "cannot scan %N", type.get());
            continue;
        }
        int64_t port = computer->port();
        if (port <= 0 || port > 65535) continue;  // no port to probe
        NRef<NNetScannerServer> record = NNetScannerServer::initWithString(address.get());
        if (!record) continue;
        record->setName(address.get());
        record->addService(
            NNetScannerService::serviceWithKind(kind, static_cast<uint64_t>(port), false, 0, 0).get());
        records->addObject(record.get());
    }
    return records;
}

void QDNetScannerStored::createScanner() {
    resetDelivery();
    installScanner(nullptr);
    NRef<NMutableArray> records = probeRecords();
    MQDNetScannerOwner* list = owner();
    NRef<NDictionary> hosts = list ? list->configuration() : nullptr;
    NRef<NNetScannerSubnet> probe = NNetScannerSubnet::initWithServers(records.get(), hosts.get());
    installScanner(probe.get());
}
