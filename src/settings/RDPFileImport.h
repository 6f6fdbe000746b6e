// Import of Remote Desktop connection files (".rdp"): lines "name:type:value" in UTF-16 or UTF-8
// (with or without a byte-order mark), or an XML property list whose root dictionary holds the
// entries (where mixed-case names such as "UserName" and "DesktopSize" are understood too). Makes a
// new RDP computer (not saved) from the address entries and applies the other entries it knows;
// unknown entries and entries of the wrong kind are skipped.
//
// - Text lines: the name (lower-cased) is everything before the first colon, the type lies between
//   the first and second colon, the value is the rest; each is trimmed. Type "i" must be a whole
//   32-bit decimal number, type "s" is text; other types are skipped. A later line replaces an
//   earlier one of the same name. A byte-order mark at the start is dropped, so a first line
//   "full address" counts.
// - The address: "full address" (host, or host:port; "[v6]:port" and a bare IPv6 address are
//   understood), else "ConnectionString". A file without a usable address makes no computer.
// - Nothing here changes a local path or runs a local command; the start-up program and RemoteApp
//   entries name programs of the remote computer.
//
// Stateless; log tag "RDPFileImport" (unknown entries at debug level, passwords never shown).
#pragma once

#include <cstdint>

#include "foundation/containers/NData.h"
#include "foundation/containers/NDictionary.h"
#include "security/NKeychain.h"
#include "settings/RDPSettings.h"

// Why a file makes no computer, beside NResultFail (no usable address) and NResultInvalidArguments
// (no data): a port outside 1 to 65535, a host name longer than 255 characters or with blanks or
// control characters, a desktop size outside 200 to 8192 pixels a side.
constexpr int32_t kRDPFileImportBadPort = -2101;
constexpr int32_t kRDPFileImportBadHost = -2102;
constexpr int32_t kRDPFileImportBadDesktopSize = -2103;

class RDPFileImport {
public:
    // NResultOK with the new settings; NResultFail when the data names no usable address, one of the
    // codes above when it names something that cannot be (nothing is made then), NResultInvalidArguments
    // without data.
    static NResult importSettingsFromFile(NString* name, NData* data, NKeychain* keychain,
                                          NRef<RDPSettings>* settings);
    // The entries of the text form: lower-cased names to int numbers or texts (empty when no line
    // qualifies).
    static NRef<NMutableDictionary> parseRDPFile(NString* text);
    // Makes the settings from the address entries and applies the others.
    static NResult applyRDPEntries(NString* name, NDictionary* entries, bool fromPropertyList,
                                   NKeychain* keychain, NRef<RDPSettings>* settings);
    // The fixed size profile of exactly that size among the ten the files use, else the custom one;
    // stores the profile, then the width and height.
    static void desktopSizeProfileForSize(int32_t width, int32_t height, RDPSettings* settings);

    struct HostAndPort {
        NRef<NString> host;
        NRef<NNumber> port;  // null: none, or not a number
    };
    static HostAndPort splitHostAndPort(NString* text);
    // "user@domain" or "DOMAIN\user" split, only when there is a user name and no domain.
    static void splitUserAndDomain(NRef<NString>* domain, NRef<NString>* user);
};
