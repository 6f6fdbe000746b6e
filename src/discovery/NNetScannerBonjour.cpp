#include "discovery/NNetScannerBonjour.h"

#include "foundation/containers/NArray.h"
#include "foundation/text/NString.h"

NNetScannerBonjour::NNetScannerBonjour()
    : serviceTypes_(NArray::arrayWithObjects(NSTR("_rfb._tcp"), NSTR("_ssh._tcp"))) {}

void* NNetScannerBonjour::cast(const char* token) {
    N_CAST_AS(NNetScannerBonjour)
    return NNetScanner::cast(token);
}

NRef<NArray> NNetScannerBonjour::serviceTypes() {
    NLockGuard guard(typesLock_);
    return serviceTypes_;
}

void NNetScannerBonjour::replaceServiceTypes(NArray* types) {
    NRef<NArray> copy = types ? NArray::arrayWithArray(types) : NArray::array();
    NLockGuard guard(typesLock_);
    serviceTypes_ = copy;
}
