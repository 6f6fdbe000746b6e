// The clipboard content of the VNC session: a typed clipboard (clipboard/QDClipboard.h) with the
// conversions into and out of the forms the RFB servers speak: the extended clipboard (capabilities,
// Provide payloads: a zlib stream of U32-counted entries in the order text, RTF, HTML, DIB, texts
// with CR LF line ends and a terminating zero byte), the announced rich types kept as promises, and
// the plain cut text of ClientCutText and ServerCutText.
//
// Plain cut text: sent as UTF-8 when the server announced the extended clipboard, else as Latin-1
// with every character Latin-1 cannot hold replaced by "?"; received text is taken as UTF-8 when it
// is valid UTF-8 and as Latin-1 otherwise, so nothing the server sends is dropped.
//
// Sizes coming from the server are checked before anything is allocated: a Provide payload inflates
// to at most kMaxProvideLength bytes in all.
#pragma once

#include <cstdint>
#include <string>

#include "clipboard/QDClipboard.h"

class NArray;
class NData;
class NString;

// Flags of the extended clipboard messages.
enum : uint32_t {
    kRFBClipboardText = 0x1,
    kRFBClipboardRTF = 0x2,
    kRFBClipboardHTML = 0x4,
    kRFBClipboardDIB = 0x8,
    kRFBClipboardFormats = 0xFFFF,
    kRFBClipboardCaps = 0x1000000,
    kRFBClipboardRequest = 0x2000000,
    kRFBClipboardPeek = 0x4000000,
    kRFBClipboardNotify = 0x8000000,
    kRFBClipboardProvide = 0x10000000,
};

class RFBClipboard : public QDClipboard {
    N_OBJECT(RFBClipboard)
public:
    // The most a Provide payload may inflate to, all entries together.
    static constexpr uint64_t kMaxProvideLength = 64 * 1024 * 1024;
    // The most a client asks the server to provide of one format.
    static constexpr uint32_t kClientFormatMax = 0x100000;

    RFBClipboard();
    void* cast(const char* token) override;

    void setUltraCapabilities(uint32_t flags, uint32_t textMax, uint32_t rtfMax, uint32_t htmlMax,
                              uint32_t dibMax);
    uint32_t ultraFlags() const { return ultraFlags_; }
    // The client's capability flags (text and RTF with caps, request, notify and provide) and their
    // maxima of data sent unasked, one U32 per format: kClientFormatMax when the server may send its
    // clipboard unasked (automatic synchronisation), else 0 (it announces it and sends it when asked).
    static uint32_t ultraClientCapabilities(bool takesUnasked, std::string* data);
    // The Provide payload of the formats both this content and the server's capabilities have.
    NResult ultraProvidePayload(uint32_t* flags, std::string* data);
    // Fills the content from a Provide payload (zlib); the formats read before a failure stay.
    NResult readUltraProvidePayload(uint32_t flags, const uint8_t* payload, uint64_t length);
    // The format bits the content holds (data or promise): text, RTF, HTML, DIB.
    uint32_t ultraFormats();
    // Promises for the formats named by the bits.
    void setUltraPromises(uint32_t formats);

    // Keeps the accepted rich types as promises: 0 when at least one was kept, else NResultFail.
    NResult setPromisedRichTypes(NArray* types);
    NResult setSingleType(NString* type, NData* data);

    // ---- plain cut text ----
    // The bytes of ClientCutText for the text: UTF-8, or Latin-1 with "?" for what it cannot hold.
    static std::string cutTextBytes(NString* text, bool utf8);
    // The text of ServerCutText bytes: UTF-8 when they are valid UTF-8, else Latin-1. Never null.
    static NRef<NString> textOfCutText(const uint8_t* bytes, uint64_t length);
    // LF to CR LF (a CR LF present becomes CR CR LF), and back (CR LF to LF).
    static std::string toCRLF(const std::string& text);
    static std::string fromCRLF(const std::string& text);

private:
    uint32_t ultraFlags_ = 0;
    uint32_t ultraMax_[4] = {0, 0, 0, 0};
};
