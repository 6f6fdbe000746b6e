// The option word of a remote connection: 32 bits its creator sets (from the user's choice, the
// application settings and the global policy) and the session reads. Bits not listed here are never
// set by the creators or belong to the sessions alone.
//
// This word is not the Dispatcher's flag word, whose bits 0x04, 0x08 and 0x40 mean other things:
// the two are never mixed or copied into each other.
#pragma once

#include <cstdint>

enum : uint32_t {
    kQDConnectionOptionClipboard = 0x1,                // clipboard synchronisation offered
    kQDConnectionOptionDragAndDrop = 0x2,              // drag and drop offered
    kQDConnectionOptionFileTransfer = 0x4,             // file transfer offered
    kQDConnectionOptionAutoReconnect = 0x8,            // automatic reconnect
    kQDConnectionOptionNoClipboardAutosync = 0x80,     // clipboard autosync disabled (policy)
    kQDConnectionOptionAppleVirtualSession = 0x100,    // Apple virtual session forced (policy)
    kQDConnectionOptionNoSleepNotifications = 0x200,   // sleep notifications disabled (policy)
    kQDConnectionOptionNoHardwareDecoders = 0x1000,    // hardware video decoders disabled
    kQDConnectionOptionNoSound = 0x4000,               // no sound
    kQDConnectionOptionFileTransferOnly = 0x20000,     // file-transfer-only session
    kQDConnectionOptionNoHEVC = 0x40000,               // HEVC disabled
    kQDConnectionOptionNoConnectionReports = 0x80000,  // no connection reports to the gateway
    kQDConnectionOptionNoPeerUDP = 0x100000,           // peer-to-peer UDP disabled
    kQDConnectionOptionNoPeerLocalTCP = 0x200000,      // peer-to-peer local TCP disabled
    kQDConnectionOptionObserveOnly = 0x800000,         // observe-only session
};

// Clipboard, drag and drop and file transfer: offered together unless the session is file-transfer
// only.
constexpr uint32_t kQDConnectionOptionsSharing =
    kQDConnectionOptionClipboard | kQDConnectionOptionDragAndDrop | kQDConnectionOptionFileTransfer;
// The word the multi-viewer creates its connections with: observe only, no sound, automatic reconnect.
constexpr uint32_t kQDConnectionOptionsMultiViewer =
    kQDConnectionOptionObserveOnly | kQDConnectionOptionNoSound | kQDConnectionOptionAutoReconnect;
