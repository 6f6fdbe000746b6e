#include "discovery/QDNetScannerLocal.h"

#include <string>
#include <unordered_map>

#include "discovery/NNetScannerBonjour.h"
#include "discovery/NNetScannerSubnet.h"
#include "discovery/NNetScannerUnion.h"
#include "foundation/containers/NGUID.h"
#include "foundation/containers/NNumber.h"
#include "foundation/core/NLog.h"
#include "foundation/io/NAppSettings.h"
#include "foundation/text/NLocalize.h"
#include "net/NNetIfaceList.h"
#include "net/NSocketAddress.h"
#include "security/NKeychain.h"
#include "settings/QDGlobalPolicy.h"
#include "settings/QDServerInfo.h"
#include "settings/RFBServerSettings.h"

namespace {

constexpr char kQDNetScannerLocalTag[] = "NetScannerLocal";

#define kQDNetScannerLocalIfaceName NSTR("name")
#define kQDNetScannerLocalIfaceFriendlyName NSTR("friendlyName")
#define kQDNetScannerLocalIfaceAddress NSTR("address")
#define kQDNetScannerLocalIfaceNetmask NSTR("netmask")

NRef<NSocketAddress> qdNetScannerLocalIPv4(NObject* value) {
    NRef<NSocketAddress> address = NRef<NSocketAddress>(ncast<NSocketAddress>(value));
    if (!address || address->family() != kNSocketAddressFamilyIPv4) return nullptr;
    return address;
}

// The identity of a settings object made from a discovered computer: its computer (the cloud machine
// uid, else the host) and its connection (type and port). Empty when it has none to match by.
std::string qdNetScannerLocalIdentity(RFBServerSettings* settings) {
    NRef<QDServerInfo> item = settings->scannedServerInfo();
    if (!item) return std::string();
    std::string key;
    if (NRef<NString> uid = item->cloudMachineUID()) {
        key = "c" + uid->stdString(NStringEncodingUTF8);
    } else if (NRef<NString> host = item->host()) {
        key = "h" + host->stdString(NStringEncodingUTF8);
    } else {
        return std::string();
    }
    key.push_back('\0');
    if (NRef<QDServerInfoConnection> connection = settings->scannedServerInfoConnection()) {
        NRef<NString> type = connection->connectionType();
        if (type) key += type->stdString(NStringEncodingUTF8);
        key.push_back('\0');
        key += std::to_string(connection->port());
    }
    return key;
}

}  // namespace

QDNetScannerLocal::QDNetScannerLocal(NDictionary* settings, MQDNetScannerOwner* owner, NString* uid,
                                     NClassFactory* factory)
    : QDNetScanner(owner, uid, factory),
      settings_(settings ? NMutableDictionary::dictionaryWithDictionary(settings)
                         : NMutableDictionary::dictionary()),
      items_(NMutableArray::array()) {}

NRef<QDNetScannerLocal> QDNetScannerLocal::initWithSettings(NDictionary* settings, MQDNetScannerOwner* owner,
                                                            NString* uid, NClassFactory* factory) {
    NRef<QDNetScannerLocal> scanner = nadoptNew(new QDNetScannerLocal(settings, owner, uid, factory));
    if (scanner->isType(kQDNetScannerTypeUnified)) {
        scanner->setUid(kQDNetScannerUidUnified);
        NRef<NAppSettings> app = NAppSettings::sharedSettings();
        if (factory) app = factory->singletonAs<NAppSettings>(NAppSettings::kClass);
        NRef<NNumber> stored =
            app ? NRef<NNumber>(ncast<NNumber>(app->objectForKey(kQDNetScannerKeyUnifiedUseLAN).get()))
                : nullptr;
        scanner->settings_->setObjectForKey(
            NNumber::numberWithBool(stored ? stored->boolValue() : true).get(),
            kQDNetScannerKeyUnifiedUseLAN);
    } else if (!uid) {
        scanner->setUid(NGUID::createRandom()->UUIDString().get());
    }
    scanner->fillDefaultSettings();
    return scanner;
}

void* QDNetScannerLocal::cast(const char* token) {
    N_CAST_AS(QDNetScannerLocal)
    return QDNetScanner::cast(token);
}

NRef<NObject> QDNetScannerLocal::copy() {
    NRef<NClassFactory> own = factory();
    return NRef<NObject>(initWithSettings(settings_.get(), owner(), uid().get(), own.get()).get());
}

// ---- typed settings: a value of another type reads as empty, false or 0 ----

bool QDNetScannerLocal::isType(NString* type) {
    NRef<NString> own = settingText(kQDNetScannerKeyType);
    return own && own->isEqual(type);
}

bool QDNetScannerLocal::isInterfaceType() {
    return isType(kQDNetScannerTypeLocalNetwork) || isType(kQDNetScannerTypeNetBIOS);
}

NRef<NString> QDNetScannerLocal::settingText(NString* key) {
    return NRef<NString>(ncast<NString>(settings_->objectForKey(key).get()));
}

bool QDNetScannerLocal::settingBool(NString* key) {
    NRef<NNumber> number = NRef<NNumber>(ncast<NNumber>(settings_->objectForKey(key).get()));
    return number && number->boolValue();
}

int32_t QDNetScannerLocal::settingInt(NString* key) {
    NRef<NNumber> number = NRef<NNumber>(ncast<NNumber>(settings_->objectForKey(key).get()));
    return number ? number->intValue() : 0;
}

void QDNetScannerLocal::fillDefaultSettings() {
    auto fill = [this](NString* key, NObject* value) {
        if (!settings_->objectForKey(key)) settings_->setObjectForKey(value, key);
    };
    NRef<NString> empty = NString::string();
    if (isType(kQDNetScannerTypeNetworkRange)) {
        fill(kQDNetScannerKeySubnetIPStart, empty.get());
        fill(kQDNetScannerKeySubnetIPEnd, empty.get());
    } else if (isType(kQDNetScannerTypeNetworkNetmask)) {
        fill(kQDNetScannerKeySubnetIPMask, empty.get());
        fill(kQDNetScannerKeySubnetMaskBits, NNumber::numberWithInt(24).get());
    } else if (isType(kQDNetScannerTypeNetworkAddress)) {
        fill(kQDNetScannerKeySubnetIP, empty.get());
    }
    if (isType(kQDNetScannerTypeBonjour)) return;
    fill(kQDNetScannerKeySubnetScanRFB, NNumber::trueNumber().get());
    fill(kQDNetScannerKeySubnetRFBPort, NNumber::numberWithInt(5900).get());
    fill(kQDNetScannerKeySubnetScanRDP, NNumber::trueNumber().get());
    fill(kQDNetScannerKeySubnetRDPPort, NNumber::numberWithInt(3389).get());
    fill(kQDNetScannerKeySubnetScanSSH, NNumber::trueNumber().get());
    fill(kQDNetScannerKeySubnetSSHPort, NNumber::numberWithInt(22).get());
}

// ---- settings model ----

NRef<NObject> QDNetScannerLocal::objectForKey(NString* key) {
    return key ? settings_->objectForKey(key) : nullptr;
}

NResult QDNetScannerLocal::setObjectForKey(MObject* value, NString* key) {
    NRef<NNetScanner> current = scanner();
    if (current && current->isRunning()) {
        current->stop();
        scannerDidFinish(current);
    }
    if (!key) return NResult(0);
    if (key->isEqual(kQDNetScannerKeySubnetIface)) {
        NRef<NString> name = NRef<NString>(ncast<NString>(value));
        if (!value) {
            settings_->removeObjectForKey(kQDNetScannerKeySubnetIface);
            settings_->removeObjectForKey(kQDNetScannerKeySubnetIfaceFriendlyName);
        } else if (!nisEqualObjects(settings_->objectForKey(kQDNetScannerKeySubnetIface).get(), value)) {
            settings_->setObjectForKey(value, kQDNetScannerKeySubnetIface);
            NRef<NString> friendly = name ? friendlyNameForInterface(name.get()) : nullptr;
            settings_->setObjectForKeyOrRemove(friendly.get(), kQDNetScannerKeySubnetIfaceFriendlyName);
            settings_->removeObjectForKey(kQDNetScannerKeySubnetIfaceUnavailable);
        }
    } else {
        settings_->setObjectForKeyOrRemove(value, key);
        if (key->isEqual(kQDNetScannerKeyUnifiedUseLAN)) {
            NRef<NClassFactory> own = factory();
            NRef<NAppSettings> app = NAppSettings::sharedSettings();
            if (own.get() != NClassFactory::shared().get())
                app = own->singletonAs<NAppSettings>(NAppSettings::kClass);
            if (app) {
                app->setObjectForKey(value, kQDNetScannerKeyUnifiedUseLAN);
                NResult written = app->synchronize();
                if (written.failed())
                    nlog(kQDNetScannerLocalTag, this, kNLogLevelWarn,
                         "cannot write the application settings [%d].", written.code());
            }
        }
    }
    fillDefaultSettings();
    return NResult(0);
}

NRef<NMutableArray> QDNetScannerLocal::validate() {
    NRef<NMutableArray> errors = NMutableArray::array();
    auto requireText = [&](NString* key, NString* error) {
        NRef<NString> text = settingText(key);
        if (!text || text->length() == 0)
            QDSettingsModelValidateError::addError(errors.get(), this, key, error);
    };
    if (isType(kQDNetScannerTypeNetworkRange)) {
        requireText(kQDNetScannerKeySubnetIPStart, kQDNetScannerErrorIPStart);
        requireText(kQDNetScannerKeySubnetIPEnd, kQDNetScannerErrorIPEnd);
    } else if (isType(kQDNetScannerTypeNetworkNetmask)) {
        requireText(kQDNetScannerKeySubnetIPMask, kQDNetScannerErrorIPMask);
        NRef<NNumber> bits =
            NRef<NNumber>(ncast<NNumber>(settings_->objectForKey(kQDNetScannerKeySubnetMaskBits).get()));
        if (!bits || bits->longLongValue() < 8 || bits->longLongValue() > 32)
            QDSettingsModelValidateError::addError(errors.get(), this, kQDNetScannerKeySubnetMaskBits,
                                                   kQDNetScannerErrorMaskBits);
    } else if (isType(kQDNetScannerTypeNetworkAddress)) {
        requireText(kQDNetScannerKeySubnetIP, kQDNetScannerErrorIP);
    }
    return errors;
}

void QDNetScannerLocal::addMainKeys(NMutableArray* form) {
    form->addObject(kQDNetScannerKeyType);
    if (isInterfaceType()) {
        form->addObject(kQDNetScannerKeySubnetIface);
    } else if (isType(kQDNetScannerTypeNetworkRange)) {
        form->addObject(kQDNetScannerKeySubnetIPStart);
        form->addObject(kQDNetScannerKeySubnetIPEnd);
    } else if (isType(kQDNetScannerTypeNetworkNetmask)) {
        form->addObject(kQDNetScannerKeySubnetIPMask);
        form->addObject(kQDNetScannerKeySubnetMaskBits);
    } else if (isType(kQDNetScannerTypeNetworkAddress)) {
        form->addObject(kQDNetScannerKeySubnetIP);
    }
}

void QDNetScannerLocal::addScanOptionKeys(NMutableArray* form) {
    form->addObject(kQDNetScannerKeySubnetScanRFB);
    form->addObject(kQDNetScannerKeySubnetRFBPort);
    form->addObject(kQDNetScannerKeySubnetScanRDP);
    form->addObject(kQDNetScannerKeySubnetRDPPort);
    form->addObject(kQDNetScannerKeySubnetScanSSH);
    form->addObject(kQDNetScannerKeySubnetSSHPort);
}

NRef<NMutableArray> QDNetScannerLocal::formModel(NString* kind, NDictionary*) {
    NRef<NMutableArray> form = NMutableArray::array();
    if (isType(kQDNetScannerTypeUnified)) {
        addSectionHeader(form.get(), nlocalize("Settings", "Scanner settings section header").get(),
                         kQDSettingsSectionLevelSection);
        addBoolField(form.get(), kQDNetScannerKeyUnifiedUseLAN,
                     nlocalize("Use LAN scanner", "Scanner setting").get(), false);
        return form;
    }
    bool bonjour = isType(kQDNetScannerTypeBonjour);
    if (nisEqualObjects(kind, kQDNetScannerModel)) {
        addSectionHeader(form.get(), nlocalize("Scanner settings", "Scanner settings section header").get(),
                         kQDSettingsSectionLevelSection);
        addMainKeys(form.get());
        if (!bonjour) {
            addSectionHeader(form.get(),
                             nlocalize("Scan parameters", "Scanner settings parameters section header").get(),
                             kQDSettingsSectionLevelSection);
            addScanOptionKeys(form.get());
        }
    } else if (nisEqualObjects(kind, kQDNetScannerModelMainParams)) {
        addMainKeys(form.get());
    } else if (nisEqualObjects(kind, kQDNetScannerModelAdditionalParams)) {
        if (!bonjour) addScanOptionKeys(form.get());
    }
    return form;
}

// ---- interfaces ----

int32_t QDNetScannerLocal::prefixLength(NSocketAddress* mask) {
    if (!mask || mask->family() != kNSocketAddressFamilyIPv4) return 0;
    uint32_t bits = mask->ipv4AddressHostOrder();
    int32_t length = 0;
    while (length < 32 && (bits & (0x80000000u >> length))) ++length;
    return length;
}

NRef<NArray> QDNetScannerLocal::currentInterfaces() {
    NRef<NNetIfaceList> list = factory()->createObjectAs<NNetIfaceList>(NNetIfaceList::kClass, 0);
    return list ? list->entries(0) : nullptr;
}

NRef<NDictionary> QDNetScannerLocal::interfaceNamed(NString* name) {
    if (!name) return nullptr;
    NRef<NArray> entries = currentInterfaces();
    NFOREACH(NDictionary, entry, entries) {
        if (entry && nisEqualObjects(entry->objectForKey(kQDNetScannerLocalIfaceName).get(), name))
            return entry;
    }
    return nullptr;
}

NRef<NString> QDNetScannerLocal::friendlyNameForInterface(NString* name) {
    NRef<NDictionary> entry = interfaceNamed(name);
    NRef<NString> friendly =
        entry ? NRef<NString>(ncast<NString>(entry->objectForKey(kQDNetScannerLocalIfaceFriendlyName).get()))
              : nullptr;
    return friendly ? friendly : NRef<NString>(name);
}

bool QDNetScannerLocal::updateInterfaceAvailability() {
    if (!isInterfaceType()) return false;
    NRef<NDictionary> entry = interfaceNamed(settingText(kQDNetScannerKeySubnetIface).get());
    if (entry) {
        if (!settingBool(kQDNetScannerKeySubnetIfaceUnavailable)) return false;
        settings_->removeObjectForKey(kQDNetScannerKeySubnetIfaceUnavailable);
        return true;
    }
    settings_->setObjectForKey(NNumber::trueNumber().get(), kQDNetScannerKeySubnetIfaceUnavailable);
    return true;
}

// ---- building the scanner ----

void QDNetScannerLocal::applyScanOptions(NNetScannerSubnet* scanner) {
    scanner->setProbeRFB(false, 0);
    scanner->setProbeSSH(false, 0);
    scanner->setProbeRDP(false, 0);
    scanner->setProbeAMT(false, 0);
    scanner->setProbeRFB(settingBool(kQDNetScannerKeySubnetScanRFB),
                         settingInt(kQDNetScannerKeySubnetRFBPort));
    scanner->setProbeRDP(settingBool(kQDNetScannerKeySubnetScanRDP),
                         settingInt(kQDNetScannerKeySubnetRDPPort));
    // The SSH options are kept and shown but not applied: SSH probing stays off.
}

NRef<NNetScanner> QDNetScannerLocal::createBonjourScanner() {
    NRef<NClassFactory> own = factory();
    NRef<NNetScannerBonjour> bonjour = NNetScannerBonjour::bonjourScanner(own.get());
    if (!bonjour) {
        nlog(kQDNetScannerLocalTag, this, kNLogLevelDebug, "no DNS-SD scanner.");
        return nullptr;
    }
    NRef<NMutableArray> types = NMutableArray::array();
    types->addObject(NSTR("_rfb._tcp"));
    if (QDGlobalPolicy::isCloudAllowed(own.get())) types->addObject(NSTR("_quendalagent._tcp"));
    types->addObject(NSTR("_tarn._tcp"));
    types->addObject(NSTR("_tarn._udp"));
    (void)bonjour->setScanParams(types.get());  // always 0
    return NRef<NNetScanner>(bonjour.get());
}

NRef<NNetScannerSubnet> QDNetScannerLocal::subnetScannerForInterface(NString* type, NDictionary* given) {
    updateInterfaceAvailability();
    NRef<NDictionary> entry(given);
    if (!entry) entry = interfaceNamed(settingText(kQDNetScannerKeySubnetIface).get());
    if (!entry) return nullptr;
    NRef<NSocketAddress> address =
        qdNetScannerLocalIPv4(entry->objectForKey(kQDNetScannerLocalIfaceAddress).get());
    if (!address) return nullptr;
    int32_t prefix =
        prefixLength(ncast<NSocketAddress>(entry->objectForKey(kQDNetScannerLocalIfaceNetmask).get()));
    NRef<NNetScannerSubnet> scanner =
        NNetScannerSubnet::initWithNetwork(address->stringValue().get(), prefix);
    if (!scanner) return nullptr;
    bool isLocal = nisEqualObjects(type, kQDNetScannerTypeLocalNetwork);
    scanner->setUsePing(isLocal);
    scanner->setUseNetBIOS(!isLocal);
    scanner->setProbePorts(true, !isLocal);
    scanner->setResolveNames(isLocal);
    return scanner;
}

NRef<NNetScannerSubnet> QDNetScannerLocal::emptySubnetScanner() {
    return NNetScannerSubnet::initWithServers(NArray::array().get(), nullptr);
}

NRef<NNetScanner> QDNetScannerLocal::unifiedScanner() {
    NRef<NMutableArray> members = NMutableArray::array();
    NRef<NClassFactory> own = factory();
    NRef<QDGlobalPolicy> policy = QDGlobalPolicy::shared(own.get());
    if (!policy || policy->bonjourEnabled()) {
        if (!bonjourScanner_) bonjourScanner_ = createBonjourScanner();
        if (bonjourScanner_) members->addObject(bonjourScanner_.get());
    }
    if (settingBool(kQDNetScannerKeyUnifiedUseLAN)) {
        bool added = false;
        NRef<NArray> entries = currentInterfaces();
        if (!entries) nlog(kQDNetScannerLocalTag, this, kNLogLevelDebug, "Failed to obtain iface list");
        NFOREACH(NDictionary, entry, entries) {
            if (!entry) continue;
            NRef<NSocketAddress> address =
                qdNetScannerLocalIPv4(entry->objectForKey(kQDNetScannerLocalIfaceAddress).get());
            if (!address || !address->isPrivate())
                continue;  // public and loopback interfaces are not scanned
            NRef<NNetScannerSubnet> scanner =
                subnetScannerForInterface(kQDNetScannerTypeNetBIOS, entry.get());
            if (!scanner) continue;
            applyScanOptions(scanner.get());
            members->addObject(scanner.get());
            added = true;
        }
        if (!added) members->addObject(emptySubnetScanner().get());
    } else {
        nlog(kQDNetScannerLocalTag, this, kNLogLevelDebug, "LAN scanner for unified is turned off");
    }
    return NRef<NNetScanner>(NNetScannerUnion::initWithScanners(members.get()).get());
}

void QDNetScannerLocal::createScanner() {
    resetDelivery();
    installScanner(nullptr);
    NRef<NNetScanner> made;
    if (isType(kQDNetScannerTypeBonjour)) {
        made = createBonjourScanner();
    } else if (isInterfaceType()) {
        made = NRef<NNetScanner>(
            subnetScannerForInterface(settingText(kQDNetScannerKeyType).get(), nullptr).get());
    } else if (isType(kQDNetScannerTypeNetworkRange)) {
        made = NRef<NNetScanner>(
            NNetScannerSubnet::initWithRange(settingText(kQDNetScannerKeySubnetIPStart).get(),
                                             settingText(kQDNetScannerKeySubnetIPEnd).get())
                .get());
    } else if (isType(kQDNetScannerTypeNetworkNetmask)) {
        made = NRef<NNetScanner>(
            NNetScannerSubnet::initWithNetwork(settingText(kQDNetScannerKeySubnetIPMask).get(),
                                               settingInt(kQDNetScannerKeySubnetMaskBits))
                .get());
    } else if (isType(kQDNetScannerTypeNetworkAddress)) {
        made = NRef<NNetScanner>(
            NNetScannerSubnet::initWithHost(settingText(kQDNetScannerKeySubnetIP).get()).get());
    } else if (isType(kQDNetScannerTypeUnified)) {
        made = unifiedScanner();
    }
    if (NRef<NNetScannerSubnet> subnet = NRef<NNetScannerSubnet>(ncast<NNetScannerSubnet>(made.get())))
        applyScanOptions(subnet.get());
    installScanner(made.get());
}

// ---- scanner operations ----

NRef<NString> QDNetScannerLocal::scannerType() {
    return settingText(kQDNetScannerKeyType);
}

NRef<NDictionary> QDNetScannerLocal::settings() {
    return NRef<NDictionary>(settings_.get());
}

bool QDNetScannerLocal::isAvailable() {
    if (!scanner()) createScanner();
    NRef<NNetScanner> current = scanner();
    if (isInterfaceType()) {
        return interfaceNamed(settingText(kQDNetScannerKeySubnetIface).get()) && current &&
               current->isAvailable();
    }
    return current && current->isAvailable();
}

NRef<NString> QDNetScannerLocal::detailText() {
    if (isInterfaceType()) {
        NRef<NString> name = settingText(kQDNetScannerKeySubnetIface);
        NRef<NString> shown = settingText(kQDNetScannerKeySubnetIfaceFriendlyName);
        if (!shown && name) shown = friendlyNameForInterface(name.get());
        NRef<NMutableString> text = NMutableString::stringWithString(shown ? shown.get() : NSTR(""));
        NRef<NDictionary> entry = interfaceNamed(name.get());
        if (entry) {
            NRef<NSocketAddress> address = NRef<NSocketAddress>(
                ncast<NSocketAddress>(entry->objectForKey(kQDNetScannerLocalIfaceAddress).get()));
            NRef<NSocketAddress> mask = NRef<NSocketAddress>(
                ncast<NSocketAddress>(entry->objectForKey(kQDNetScannerLocalIfaceNetmask).get()));
            if (address && mask)
                text->appendFormat(NSTR(" %N/%d"), address->stringValue().get(), prefixLength(mask.get()));
        } else {
            text->appendFormat(NSTR(" (%N)"),
                               nlocalize("unavailable", "Local net iface is not available").get());
        }
        return NRef<NString>(text.get());
    }
    if (isType(kQDNetScannerTypeNetworkRange)) {
        NRef<NString> start = settingText(kQDNetScannerKeySubnetIPStart);
        NRef<NString> end = settingText(kQDNetScannerKeySubnetIPEnd);
        if (start && end && start->length() > 0 && end->length() > 0)
            return NString::stringWithFormat(NSTR("%N - %N"), start.get(), end.get());
        return NString::string();
    }
    if (isType(kQDNetScannerTypeNetworkNetmask)) {
        NRef<NString> mask = settingText(kQDNetScannerKeySubnetIPMask);
        NRef<NNumber> bits =
            NRef<NNumber>(ncast<NNumber>(settings_->objectForKey(kQDNetScannerKeySubnetMaskBits).get()));
        if (mask && mask->length() > 0 && bits)
            return NString::stringWithFormat(NSTR("%N/%d"), mask.get(), bits->intValue());
        return NString::string();
    }
    if (isType(kQDNetScannerTypeNetworkAddress)) {
        NRef<NString> address = settingText(kQDNetScannerKeySubnetIP);
        return address ? address : NString::string();
    }
    return NString::string();
}

bool QDNetScannerLocal::canRefresh() {
    if (isType(kQDNetScannerTypeBonjour)) return false;
    if (isType(kQDNetScannerTypeUnified)) return settingBool(kQDNetScannerKeyUnifiedUseLAN);
    return true;
}

NRef<NString> QDNetScannerLocal::displayTitle() {
    if (!isInterfaceType()) return title();
    NRef<NString> shown = settingText(kQDNetScannerKeySubnetIfaceFriendlyName);
    if (!shown) shown = friendlyNameForInterface(settingText(kQDNetScannerKeySubnetIface).get());
    return NString::stringWithFormat(NSTR("%N - %N"), title().get(), shown.get());
}

NRef<QDNetScannerForm> QDNetScannerLocal::emptyListForm(NString* searchText, uint64_t) {
    if (isType(kQDNetScannerTypeBonjour))
        return QDNetScannerForm::formWithMessage(
            nlocalize("No bonjour computers have been found.", "Bonjour scanner no servers").get());
    if (isInterfaceType() && settingBool(kQDNetScannerKeySubnetIfaceUnavailable))
        return QDNetScannerForm::formWithMessage(
            nlocalize("The network interface is unavailable.",
                      "Local net scanner no interface message in server list")
                .get());
    if (searchText && searchText->length() > 0) {
        NRef<NString> pattern = nlocalize("We did not find computers matching '%1'.",
                                          "No computers found in scanner while searching");
        return QDNetScannerForm::formWithMessage(
            NRef<NString>(pattern->stringByReplacingOccurrencesOfString(NSTR("%1"), searchText).get()).get());
    }
    if (isScanning())
        return QDNetScannerForm::formWithMessage(
            nlocalize("Scanning...", "Other scanners in progress").get());
    return QDNetScannerForm::formWithMessage(
        nlocalize("No computers were found.", "Other scanners no computers").get());
}

bool QDNetScannerLocal::hasItems() {
    NLockGuard guard(lock_);
    return items_->count() > 0;
}

NRef<NArray> QDNetScannerLocal::items() {
    NLockGuard guard(lock_);
    return NArray::arrayWithArray(items_.get());
}

void QDNetScannerLocal::replaceItems(NArray* items) {
    NLockGuard guard(lock_);
    items_->removeAllObjects();
    if (items) items_->addObjectsFromArray(items);
    dirty_ = true;
}

void QDNetScannerLocal::carryServerUids(NArray* fresh, NArray* old) {
    if (!fresh || !old) return;
    // One pass over each list through an index, not every pair: a list of thousands of computers is
    // matched in linear time. The last matching old object wins.
    std::unordered_map<std::string, NRef<NString>> uids;
    uids.reserve(old->count());
    NFOREACH(RFBServerSettings, settings, old) {
        if (!settings) continue;
        std::string key = qdNetScannerLocalIdentity(settings.get());
        if (!key.empty()) uids[key] = settings->serverUid();
    }
    NFOREACH(RFBServerSettings, settings, fresh) {
        if (!settings) continue;
        auto found = uids.find(qdNetScannerLocalIdentity(settings.get()));
        if (found != uids.end() && found->second) settings->setServerUid(found->second.get());
    }
}

NRef<NNetScanner> QDNetScannerLocal::bonjourScanner() {
    return bonjourScanner_;
}

NRef<NArray> QDNetScannerLocal::discoveredServers() {
    NLockGuard guard(lock_);
    if (!dirty_ && serverSettingsCache_) return serverSettingsCache_;
    MQDNetScannerOwner* list = owner();
    NRef<NKeychain> keychain = list ? list->storageKeychain() : nullptr;
    NRef<NMutableArray> made = NMutableArray::array();
    NFOREACH(QDServerInfo, item, items_) {
        if (!item) continue;
        NRef<NMutableArray> connections = item->remoteControlConnections();
        bool several = connections->count() > 1;
        if (connections->count() == 0) {
            NRef<RFBServerSettings> settings =
                RFBServerSettings::settingsWithServerInfo(item.get(), nullptr, false, keychain.get());
            if (settings) made->addObject(settings.get());
            continue;
        }
        NFOREACH(QDServerInfoConnection, connection, connections) {
            NRef<RFBServerSettings> settings = RFBServerSettings::settingsWithServerInfo(
                item.get(), connection.get(), several, keychain.get());
            if (settings) made->addObject(settings.get());
        }
    }
    carryServerUids(made.get(), serverSettingsCache_.get());
    serverSettingsCache_ = NRef<NArray>(made.get());
    dirty_ = false;
    return serverSettingsCache_;
}

#undef kQDNetScannerLocalIfaceName
#undef kQDNetScannerLocalIfaceFriendlyName
#undef kQDNetScannerLocalIfaceAddress
#undef kQDNetScannerLocalIfaceNetmask
