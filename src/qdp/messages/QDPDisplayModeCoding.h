// The wire records of remote displays and their modes inside the VIDEO channel's DisplayInfo message.
//
// Display-mode record (nested): 0 mode id (unsigned 32-bit), 1 physical size, 2 logical size (size
// records), 3 scale (double), then the optional 4 refresh rate (double, default 0), 5 bits per pixel
// (unsigned 32-bit, default 0), 6 interlaced (unsigned 8-bit, non-zero true). The writer writes all
// seven.
// Display record (nested): 0 display id (unsigned 32-bit), 1 physical rectangle, 2 logical rectangle,
// 3 current mode id (unsigned 32-bit), 4 one display-mode record per mode, in order (zero or more).
//
// A missing mandatory field fails the record with the coding's status (NResultNotFound) and makes no
// object; a failing mode record fails its display record.
#pragma once

#include <cstdint>

#include "foundation/io/MDataCoding.h"
#include "keyboard/QDDisplayInfo.h"
#include "keyboard/QDDisplayMode.h"

// Read one record from the decoder over its fields (the nested decoder of the enclosing field).
NResult decodeDisplayMode(MDataDecoder* decoder, NRef<QDDisplayMode>* mode);
NResult encodeDisplayMode(MDataEncoder* encoder, QDDisplayMode* mode, int32_t field);
NResult decodeDisplay(MDataDecoder* decoder, NRef<QDDisplayInfo>* display);
// Writes fields 0-3 and one field 4 per element of the mode array that is a QDDisplayMode.
NResult encodeDisplay(MDataEncoder* encoder, QDDisplayInfo* display, int32_t field);
