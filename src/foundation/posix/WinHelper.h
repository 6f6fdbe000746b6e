// Small system helpers shared by several subsystems.
#pragma once

#include <cstdint>

#include "foundation/core/NObject.h"

class NString;

// A GUID as its four fields (the classic layout: a 32-bit, two 16-bit fields and eight bytes).
struct WinGUID {
    uint32_t data1;
    uint16_t data2;
    uint16_t data3;
    uint8_t data4[8];

    // From 16 bytes as files and wire formats store a GUID: the three fields little-endian.
    static WinGUID fromBytes(const uint8_t* bytes);
};

class WinHelper {
public:
    // Upper-case hexadecimal "XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX".
    static NRef<NString> guidString(const WinGUID& guid);
};
