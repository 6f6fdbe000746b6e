#include "discovery/NNetScannerBonjour.h"

#include "foundation/NClassFactory.h"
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

NRef<NNetScannerBonjour> NNetScannerBonjour::bonjourScanner(NClassFactory* given) {
    NRef<NClassFactory> factory = given ? NRef<NClassFactory>(given) : NClassFactory::shared();
    if (!factory) return NRef<NNetScannerBonjour>();
    const int32_t count = factory->implementationCount(kClass);
    for (int32_t position = 0; position < count; ++position) {
        NRef<NNetScannerBonjour> scanner = factory->createObjectAs<NNetScannerBonjour>(kClass, position);
        if (scanner && scanner->isAvailable()) return scanner;
    }
    return factory->createObjectAs<NNetScannerBonjour>(kClass, 0);
}
