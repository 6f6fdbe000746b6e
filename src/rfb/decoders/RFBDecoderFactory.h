// The decoder of an encoding number: a new, not yet prepared decoder, or null for an encoding this
// client has no decoder for. The server-message reader makes each decoder once per connection.
#pragma once

#include <cstdint>

#include "rfb/decoders/RFBDecoder.h"

// Encoding numbers the settings do not name (RRE, CoRRE, Hextile and the compressed ones are in
// settings/RFBSettings.h).
enum : int32_t {
    kRFBEncodingRaw = 0,
    kRFBEncodingCopyRect = 1,
    kRFBEncodingJPEGQualityLowest = -32,
    kRFBEncodingJPEGQualityHighest = -23,
    kRFBEncodingLastRect = -224,
    kRFBEncodingDesktopSize = -223,
    kRFBEncodingExtendedDesktopSize = -308,
    kRFBEncodingAppleDisplayInfo = 1101,
    kRFBEncodingAppleUserInfo = 1102,
    kRFBEncodingAppleEncryptionInfo = 1103,
    kRFBEncodingAppleDisplayInfo2 = 1105,
    kRFBEncodingAppleCursorPosition = 1100,
    kRFBEncodingCursorPosition = -232,
    kRFBEncodingRichCursor = -239,
    kRFBEncodingAppleMono = 1000,
    kRFBEncodingAppleGrey = 1001,
    kRFBEncodingAppleRGB555 = 1002,
    kRFBEncodingAppleMVS = 1011,
    kRFBEncodingAppleCursor = 1104,
    kRFBEncodingUltraZip = int32_t(0xFFFF0008u),
};

// The class the RFB client's start-up registers for the Apple MVS encoding; before start-up
// registered it the encoding has no decoder.
inline constexpr char kRFBDecoderMVSClass[] = "RFBDecoderMVS";

NRef<RFBDecoder> rfbDecoderForEncoding(int32_t encoding);
