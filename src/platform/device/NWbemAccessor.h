// The management-data queries the device information asks, answered from this system's facts.
//
// The accessor understands "SELECT <properties or *> FROM <class>" for the classes below and answers
// one dictionary per object, each property a string (NString), an integer (int NNumber) or NNull
// when the object has no value for it, the way the platform's management service answers:
//
// | class | one object per | properties |
// |---|---|---|
// | Win32_BIOS | machine | SerialNumber (DMI product serial), Manufacturer, SMBIOSBIOSVersion |
// | Win32_BaseBoard | machine | SerialNumber (DMI board serial), Manufacturer, Product, Version |
// | Win32_ComputerSystem | machine | Manufacturer, Model, SystemType, Name |
// | Win32_OperatingSystem | machine | SerialNumber (none on this system), Caption, Version |
// | Win32_Processor | processor package | Name, CurrentClockSpeed, NumberOfCores, NumberOfLogicalProcessors |
// | Win32_DiskDrive | disk | Name, Index, SerialNumber, Model |
// | Win32_PhysicalMedia | disk | Tag, SerialNumber |
// | Win32_LogicalDiskToPartition | mounted file system on a disk | Antecedent, Dependent |
//
// Disks are numbered in the order of /sys/block and named "\\.\PHYSICALDRIVE<n>". A file system is
// a logical disk whose identifier is its mount point in quotes ("/", "/home"), and it lies on the
// partition "Disk #<n>, Partition #<p>" (partitions counted from 0; a file system on a whole disk is
// partition 0). DMI values that only the administrator may read come as NNull.
//
// Any other query fails with the service's codes (kNWbemInvalidQuery, kNWbemInvalidClass), logged as
// "querying failed with error [0x%x]." (tag "WbemAccessor"). The accessor keeps nothing between
// queries and may be used from any thread.
#pragma once

#include <cstdint>

#include "foundation/core/NObject.h"

class NArray;
class NDeviceFacts;
class NString;

constexpr uint32_t kNWbemInvalidClass = 0x80041010u;
constexpr uint32_t kNWbemInvalidQuery = 0x80041017u;

class NWbemAccessor : public NObject {
    N_OBJECT(NWbemAccessor)
public:
    explicit NWbemAccessor(NDeviceFacts* facts);
    void* cast(const char* token) override;

    // An accessor over the running system's facts; null when it cannot be had.
    static NRef<NWbemAccessor> create();
    // An accessor over the given facts.
    static NRef<NWbemAccessor> createWithFacts(NDeviceFacts* facts);

    // The objects the query selects, or null on failure with the code in `error` (when given).
    NRef<NArray> query(NString* wql, uint32_t* error = nullptr);

protected:
    ~NWbemAccessor() override = default;

private:
    NRef<NDeviceFacts> facts_;
};
