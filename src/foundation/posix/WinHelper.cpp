#include "foundation/posix/WinHelper.h"

#include "foundation/text/NString.h"

WinGUID WinGUID::fromBytes(const uint8_t* bytes) {
    WinGUID guid{};
    guid.data1 =
        uint32_t(bytes[0]) | uint32_t(bytes[1]) << 8 | uint32_t(bytes[2]) << 16 | uint32_t(bytes[3]) << 24;
    guid.data2 = static_cast<uint16_t>(bytes[4] | bytes[5] << 8);
    guid.data3 = static_cast<uint16_t>(bytes[6] | bytes[7] << 8);
    for (int i = 0; i < 8; ++i) guid.data4[i] = bytes[8 + i];
    return guid;
}

NRef<NString> WinHelper::guidString(const WinGUID& guid) {
    const uint8_t* d = guid.data4;
    return NString::stringWithCFormat("%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X",
                                      static_cast<unsigned>(guid.data1), static_cast<unsigned>(guid.data2),
                                      static_cast<unsigned>(guid.data3), d[0], d[1], d[2], d[3], d[4], d[5],
                                      d[6], d[7]);
}
