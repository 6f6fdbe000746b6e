// The DNS-SD scanner's interface: an NNetScanner that browses a list of DNS-SD service types in
// "local." and reports one host record per target host with one valid service per (kind, port).
// The scanner union merges its records with precedence over the probed ones (its names and services
// replace theirs). Its service types start as "_rfb._tcp" and "_ssh._tcp".
#pragma once

#include "discovery/NNetScanner.h"

class NArray;
class NClassFactory;

class NNetScannerBonjour : public NNetScanner {
    N_OBJECT(NNetScannerBonjour)
public:
    void* cast(const char* token) override;

    // The service types browsed (NString), an immutable array.
    NRef<NArray> serviceTypes();
    // Stops the scanner and replaces the service types with a copy of the array; 0.
    virtual int32_t setScanParams(NArray* types) = 0;

    // A new DNS-SD scanner from the class factory (the shared one when null): the first
    // implementation, in priority order, that is available, else a new instance of the first one
    // (null when none is registered).
    static NRef<NNetScannerBonjour> bonjourScanner(NClassFactory* factory = nullptr);

protected:
    NNetScannerBonjour();
    ~NNetScannerBonjour() override = default;
    void replaceServiceTypes(NArray* types);

private:
    NRecursiveLock typesLock_;
    NRef<NArray> serviceTypes_;
};
