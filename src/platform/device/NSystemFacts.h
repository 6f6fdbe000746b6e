// What the raw device facts say, read into plain values: the DMI table, /etc/os-release, the
// processors of /proc/cpuinfo, the disks of /sys/block with their serial numbers, the file systems
// mounted from them, the host name and the machine identifier.
//
// Every reader takes what it can and skips what it cannot read or does not understand: odd or
// damaged contents give fewer facts, never a failure. Nothing is cached; each call reads again.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "foundation/core/NObject.h"
#include "platform/device/NDeviceFacts.h"

// One value of the DMI table (/sys/class/dmi/id).
struct NDMIValue {
    NDeviceFactsRead read = NDeviceFactsRead::kMissing;
    std::string text;  // trimmed; empty when not read or empty

    bool present() const { return read == NDeviceFactsRead::kRead && !text.empty(); }
};

struct NOSRelease {
    std::string name, version, versionId, prettyName, id;
};

// One processor package (a "physical id" of /proc/cpuinfo).
struct NProcessorFacts {
    std::string name;
    int32_t cores = 0;     // physical cores
    int32_t logical = 0;   // logical processors
    int32_t clockMHz = 0;  // current clock, rounded
};

// One physical disk, numbered in the order of /sys/block.
struct NDiskFacts {
    int32_t index = 0;
    std::string name;    // "sda", "nvme0n1"
    std::string serial;  // from the device's text attributes, trimmed; empty when none
    std::string model;
    uint32_t major = 0, minor = 0;
};

// One file system mounted from a block device, the system's root first.
struct NMountFacts {
    std::string mountPoint;
    std::string source;
    uint32_t major = 0, minor = 0;
    int32_t disk = -1;       // index into disks(), -1 when it lies on no known disk
    int32_t partition = -1;  // partition number counted from 0; 0 for a file system on the whole disk
};

class NSystemFacts {
public:
    explicit NSystemFacts(NDeviceFacts* facts);

    NDeviceFacts* facts() const { return facts_.get(); }

    NDMIValue dmiValue(const char* name);
    NOSRelease osRelease();
    std::vector<NProcessorFacts> processors();
    std::vector<NDiskFacts> disks();
    std::vector<NMountFacts> blockMounts();
    std::string hostName();
    std::string kernelRelease();
    // The 32 hexadecimal digits of /etc/machine-id; empty when missing or malformed.
    std::string machineId();
    // The unit serial number of the disk's SCSI inquiry page 0x80 (the raw page the storage query of
    // the physical drive gives); empty when the page is missing or malformed.
    std::string vpdSerial(const NDiskFacts& disk);

    // ---- pure readers, public for the tests ----
    static NOSRelease parseOSRelease(const std::string& text);
    static std::vector<NProcessorFacts> parseCPUInfo(const std::string& text);
    // The serial number of a raw unit-serial-number page: page code 0x80 at byte 1, the length
    // big-endian in bytes 2 and 3, the text after byte 4, trimmed.
    static std::string parseVPDSerial(const std::string& page);
    // The text with spaces, tabs, carriage returns and line feeds removed at both ends.
    static std::string trim(const std::string& text);
    // A mount point of /proc/self/mountinfo with its octal escapes ("\040") undone.
    static std::string unescapeMountField(const std::string& field);

private:
    bool diskOfDevice(uint32_t major, uint32_t minor, const std::vector<NDiskFacts>& disks, int32_t* disk,
                      int32_t* partition, int depth);

    NRef<NDeviceFacts> facts_;
};
