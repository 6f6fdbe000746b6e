#include "media/video/NVideoOut.h"

void* NVideoOut::cast(const char* token) {
    N_CAST_AS(NVideoOut)
    if (token == kNVideoOutInterface || token == MMediaDest::kClass) return static_cast<MMediaDest*>(this);
    if (token == MObject::kClass) return static_cast<MObject*>(static_cast<MMediaDest*>(this));
    return NObject::cast(token);
}
