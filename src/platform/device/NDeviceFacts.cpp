#include "platform/device/NDeviceFacts.h"

void* NDeviceFacts::cast(const char* token) {
    N_CAST_AS(NDeviceFacts)
    return NObject::cast(token);
}
