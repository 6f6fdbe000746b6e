// Reading ".vncloc" files into VNC settings.
#include "settings/VNCLocationImport.h"

#include "foundation/containers/NNumber.h"
#include "foundation/containers/NURL.h"
#include "foundation/core/NLog.h"
#include "foundation/io/NPropertyList.h"

namespace {

const char kVNCLocationImportTag[] = "VNCLocationImport";

#define kLocationURL NSTR("URL")

}  // namespace

NResult importVNCLocation(NString* name, NData* data, NKeychain* keychain, NRef<RFBSettings>* settings) {
    if (!settings) return NResultFail;
    *settings = nullptr;
    NRef<NObject> root = data ? NPropertyList::propertyListWithXMLData(data) : nullptr;
    NDictionary* location = ncast<NDictionary>(root.get());
    if (!location) {
        nlog(kVNCLocationImportTag, nullptr, kNLogLevelInfo,
             "not an XML property list with a dictionary; refused");
        return NResultFail;
    }
    NRef<NString> text = location->objectOfClassForKey<NString>(kLocationURL);
    NRef<NURL> url = text ? NURL::URLWithString(text.get()) : nullptr;
    NRef<NString> host = url ? url->host() : nullptr;
    // A URL without a host would make a computer without an address.
    if (!host || host->length() == 0) {
        nlog(kVNCLocationImportTag, nullptr, kNLogLevelInfo, "no usable \"URL\" entry; refused");
        return NResultFail;
    }
    NRef<RFBServerSettings> made =
        RFBServerSettings::settingsWithConnectionType(kQDConnectionTypeVNC, name, host.get(), keychain);
    NRef<RFBSettings> vnc(ncast<RFBSettings>(made.get()));
    if (!vnc) return NResultFail;
    // The URL reader fills in the scheme's own port when the text has none; that one is not stored, so
    // the computer keeps the VNC default.
    NRef<NNumber> port = url->port();
    NRef<NNumber> schemePort = NURL::defaultPortForScheme(url->scheme().get());
    if (port && !(schemePort && schemePort->isEqual(port.get()))) vnc->setPort(port->intValue());
    *settings = vnc;
    return NResultOK;
}

#undef kLocationURL
