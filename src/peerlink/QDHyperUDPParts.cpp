#include "peerlink/QDHyperUDPParts.h"

#include "foundation/NClassFactory.h"

NRef<QDHyperUDPMaker> QDHyperUDPMaker::shared() {
    NRef<NClassFactory> factory = NClassFactory::shared();
    NRef<NObject> made = factory ? factory->createObject(QDHyperUDPMaker::kClass) : nullptr;
    return NRef<QDHyperUDPMaker>(ncast<QDHyperUDPMaker>(made.get()));
}
