#include "rfb/RFBWire.h"

namespace {

constexpr char kUnknown[] = "Unknown";

struct MessageName {
    uint8_t type;
    const char* name;
};

constexpr MessageName kClientNames[] = {
    {kRFBClientSetPixelFormat, "RFB_SetPixelFormat"},
    {kRFBClientSetColourMapEntries, "RFB_SetColourMapEntries"},
    {kRFBClientSetEncodings, "RFB_SetEncodings"},
    {kRFBClientFramebufferUpdateRequest, "RFB_FramebufferUpdateRequest"},
    {kRFBClientKeyEvent, "RFB_KeyEvent"},
    {kRFBClientPointerEvent, "RFB_PointerEvent"},
    {kRFBClientCutText, "RFB_ClientCutText"},
    {kRFBClientAppleNOP, "Apple_NOP"},
    {kRFBClientAppleSetServerScaling, "Apple_SetServerScaling"},
    {kRFBClientAppleAutoFramebufferUpdate, "Apple_AutoFramebufferUpdate"},
    {kRFBClientAppleSetMode, "Apple_SetMode"},
    {kRFBClientAppleClipboardRequest, "Apple_ClipboardRequest"},
    {kRFBClientAppleChangeSessionVisibility, "Apple_ChangeSessionVisibility"},
    {kRFBClientAppleSetDisplay, "Apple_SetDisplay"},
    {kRFBClientAppleDragEvent, "Apple_DragEvent"},
    {kRFBClientAppleEncryptedEvent, "Apple_EncryptedEvent"},
    {kRFBClientAppleRedirectFramebufferUpdates, "Apple_RedirectFramebufferUpdates"},
    {kRFBClientAppleSetEncryption, "Apple_SetEncryption"},
    {kRFBClientAppleChangeSessionVisibility2, "Apple_ChangeSessionVisibility2"},
    {kRFBClientAppleAutoPasteboard, "Apple_AutoPasteboard"},
    {kRFBClientAppleAssistCursor, "Apple_AssistCursor"},
    {kRFBClientAppleGestureEvent, "Apple_GestureEvent"},
    {kRFBClientAppleClipboardSend, "Apple_ClipboardSend"},
    {kRFBClientAppleDropEvent, "Apple_DropEvent"},
    {kRFBClientAppleViewerInfo, "Apple_ViewerInfo"},
    {kRFBClientAppleFileCopy, "Apple_FileCopy"},
};

constexpr MessageName kServerNames[] = {
    {kRFBServerFramebufferUpdate, "RFB_FramebufferUpdate"},
    {kRFBServerSetColourMapEntries, "RFB_SetColourMapEntries"},
    {kRFBServerBell, "RFB_Bell"},
    {kRFBServerCutText, "RFB_ServerCutText"},
    {kRFBServerAppleMiscStatus, "Apple_ServerMiscStatus"},
    {kRFBServerAppleFileRequest, "Apple_ServerFileRequest"},
    {kRFBServerAppleClipboardResponse, "Apple_ServerClipboardResponse"},
    {kRFBServerAppleDragEvent, "Apple_ServerDragEvent"},
    {kRFBServerAppleFileCopy, "Apple_ServerFileCopy"},
};

template <size_t N>
const char* lookUp(const MessageName (&table)[N], int32_t type) {
    uint8_t low = static_cast<uint8_t>(type & 0xFF);
    for (const MessageName& entry : table) {
        if (entry.type == low) return entry.name;
    }
    return kUnknown;
}

}  // namespace

const char* rfbClientMessageName(int32_t type) {
    return lookUp(kClientNames, type);
}

const char* rfbServerMessageName(int32_t type) {
    return lookUp(kServerNames, type);
}

void RFBPixelFormat::encode(uint8_t* out) const {
    RFBWirePacker packer(out, kWireLength);
    packer.u8(bitsPerPixel).u8(depth).u8(bigEndian).u8(trueColour);
    packer.u16(redMax).u16(greenMax).u16(blueMax);
    packer.u8(redShift).u8(greenShift).u8(blueShift).pad(3);
}

RFBPixelFormat RFBPixelFormat::decode(const uint8_t* in) {
    RFBPixelFormat format;
    format.bitsPerPixel = in[0];
    format.depth = in[1];
    format.bigEndian = in[2];
    format.trueColour = in[3];
    format.redMax = rfbReadU16(in + 4);
    format.greenMax = rfbReadU16(in + 6);
    format.blueMax = rfbReadU16(in + 8);
    format.redShift = in[10];
    format.greenShift = in[11];
    format.blueShift = in[12];
    return format;
}
