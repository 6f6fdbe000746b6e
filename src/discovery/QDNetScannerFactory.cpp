// The factory functions of the server-list scanners: they make the subclasses, so they live apart
// from the base.
#include "discovery/QDNetScanner.h"
#include "discovery/QDNetScannerLocal.h"
#include "discovery/QDNetScannerStored.h"
#include "foundation/core/NLog.h"

namespace {

constexpr char kQDNetScannerFactoryTag[] = "QDNetScanner";

}  // namespace

NRef<QDNetScanner> QDNetScanner::scannerWithType(NString* type, MQDNetScannerOwner* owner,
                                                 NClassFactory* factory) {
    if (!type) return nullptr;
    return scannerWithSettings(NDictionary::dictionaryWithObjectForKey(type, kQDNetScannerKeyType).get(),
                               owner, factory);
}

NRef<QDNetScanner> QDNetScanner::scannerWithSettings(NDictionary* settings, MQDNetScannerOwner* owner,
                                                     NClassFactory* factory) {
    // Every scanner's settings carry their type; a dictionary without one makes no scanner.
    NRef<NString> type =
        settings ? NRef<NString>(ncast<NString>(settings->objectForKey(kQDNetScannerKeyType).get()))
                 : nullptr;
    if (!type) {
        nlog(kQDNetScannerFactoryTag, nullptr, kNLogLevelWarn, "scanner settings without a type.");
        return nullptr;
    }
    if (type->isEqual(kQDNetScannerTypeStored)) {
        NRef<NString> uid =
            NRef<NString>(ncast<NString>(settings->objectForKey(kQDNetScannerKeyStoredCategoryUID).get()));
        NRef<NString> name =
            NRef<NString>(ncast<NString>(settings->objectForKey(kQDNetScannerKeyStoredCategoryName).get()));
        return QDNetScannerStored::create(uid.get(), name.get(), owner, factory);
    }
    return QDNetScannerLocal::initWithSettings(settings, owner, nullptr, factory);
}
