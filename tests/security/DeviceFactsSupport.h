// Canned device facts for the device-information tests: files, folders, links, adapters, file-system
// identifiers and the user are whatever the test puts in, and nothing else exists.
#pragma once

#include <map>
#include <string>
#include <utility>
#include <vector>

#include "platform/device/NDeviceFacts.h"

class CannedFacts : public NDeviceFacts {
    N_OBJECT(CannedFacts)
public:
    void* cast(const char* token) override {
        N_CAST_AS(CannedFacts)
        return NDeviceFacts::cast(token);
    }

    void setFile(const std::string& path, const std::string& contents) {
        files[path] = {NDeviceFactsRead::kRead, contents};
    }
    void denyFile(const std::string& path) { files[path] = {NDeviceFactsRead::kAccessDenied, ""}; }
    void removeFile(const std::string& path) { files.erase(path); }

    NDeviceFactsRead readFile(const std::string& path, std::string* contents) override {
        ++reads;
        auto found = files.find(path);
        if (found == files.end()) return NDeviceFactsRead::kMissing;
        *contents = found->second.second;
        return found->second.first;
    }
    std::vector<std::string> folderEntries(const std::string& path) override {
        auto found = folders.find(path);
        return found == folders.end() ? std::vector<std::string>() : found->second;
    }
    bool linkTarget(const std::string& path, std::string* target) override {
        auto found = links.find(path);
        if (found == links.end()) return false;
        *target = found->second;
        return true;
    }
    std::vector<NDeviceFactsAdapter> adapters() override { return adapterList; }
    bool fileSystemId(const std::string& mountPoint, uint64_t* identifier) override {
        auto found = fileSystemIds.find(mountPoint);
        if (found == fileSystemIds.end()) return false;
        *identifier = found->second;
        return true;
    }
    bool currentUser(NDeviceFactsUser* account) override {
        if (user.name.empty()) return false;
        *account = user;
        return true;
    }
    bool userNamed(const std::string& name, NDeviceFactsUser* account) override {
        if (user.name.empty() || name != user.name) return false;
        *account = user;
        return true;
    }
    bool processTime(double* seconds) override {
        if (cpuSeconds < 0) return false;
        *seconds = cpuSeconds;
        return true;
    }
    std::string machine() override { return machineName; }

    std::map<std::string, std::pair<NDeviceFactsRead, std::string>> files;
    std::map<std::string, std::vector<std::string>> folders;
    std::map<std::string, std::string> links;
    std::vector<NDeviceFactsAdapter> adapterList;
    std::map<std::string, uint64_t> fileSystemIds;
    NDeviceFactsUser user;
    double cpuSeconds = 0;
    std::string machineName = "x86_64";
    int reads = 0;
};

inline NDeviceFactsAdapter adapter(const std::string& name, std::vector<uint8_t> address,
                                   bool loopback = false) {
    NDeviceFactsAdapter item;
    item.name = name;
    item.address = std::move(address);
    item.loopback = loopback;
    return item;
}

// Two disks in the order of /sys/block: "nvme0n1" (disk #0, its first partition mounted at "/home")
// and "sda" (disk #1, its second partition mounted at "/"); a loop device and a CD drive are no disks.
inline void addDisks(CannedFacts* facts, const std::string& sdaSerial, const std::string& nvmeSerial) {
    facts->folders["/sys/block"] = {"loop0", "nvme0n1", "sda", "sr0"};
    facts->folders["/sys/block/sda/"] = {"dev", "device", "size"};
    facts->folders["/sys/block/nvme0n1/"] = {"dev", "device"};
    facts->folders["/sys/block/sr0/"] = {"dev", "device"};
    facts->folders["/sys/block/loop0/"] = {"dev"};
    facts->setFile("/sys/block/sda/dev", "8:0\n");
    facts->setFile("/sys/block/nvme0n1/dev", "259:0\n");
    if (!sdaSerial.empty()) facts->setFile("/sys/block/sda/device/serial", sdaSerial);
    if (!nvmeSerial.empty()) facts->setFile("/sys/block/nvme0n1/device/serial", nvmeSerial);
    facts->setFile("/sys/block/sda/device/model", "Disk Model A\n");
    facts->links["/sys/dev/block/8:2"] = "../../devices/pci0000:00/ata1/host0/block/sda/sda2";
    facts->setFile("/sys/dev/block/8:2/partition", "2\n");
    facts->links["/sys/dev/block/259:1"] =
        "../../devices/pci0000:00/nvme/nvme0/nvme0n1/block/nvme0n1/nvme0n1p1";
    facts->setFile("/sys/dev/block/259:1/partition", "1\n");
    facts->setFile("/proc/self/mountinfo",
                   "22 28 0:21 / /proc rw,relatime - proc proc rw\n"
                   "30 28 259:1 / /home rw,relatime shared:2 - ext4 /dev/nvme0n1p1 rw\n"
                   "28 1 8:2 / / rw,relatime shared:1 - ext4 /dev/sda2 rw\n"
                   "31 28 0:40 / /tmp rw - tmpfs tmpfs rw\n");
}

// A typical machine: DMI values, two processors, the disks above, adapters, os-release.
inline NRef<CannedFacts> typicalMachine() {
    NRef<CannedFacts> facts = nnew<CannedFacts>();
    facts->setFile("/sys/class/dmi/id/product_serial", "PSN-1234\n");
    facts->setFile("/sys/class/dmi/id/board_serial", "MB 5678\n");
    facts->setFile("/sys/class/dmi/id/sys_vendor", "Contoso\n");
    facts->setFile("/sys/class/dmi/id/product_name", "X1\n");
    facts->setFile("/proc/sys/kernel/hostname", "workstation-7\n");
    facts->setFile("/proc/sys/kernel/osrelease", "6.1.0-18-amd64\n");
    facts->setFile("/etc/os-release",
                   "PRETTY_NAME=\"Debian GNU/Linux 12 (bookworm)\"\nNAME=\"Debian GNU/Linux\"\n"
                   "VERSION_ID=\"12\"\nID=debian\n");
    facts->setFile("/etc/machine-id", "0123456789abcdef0123456789abcdef\n");
    facts->setFile("/proc/cpuinfo",
                   "processor\t: 0\nmodel name\t: Test CPU 3000\nphysical id\t: 0\ncpu cores\t: 2\ncpu "
                   "MHz\t\t: 2893.6\n\n"
                   "processor\t: 1\nmodel name\t: Test CPU 3000\nphysical id\t: 0\ncpu cores\t: 2\ncpu "
                   "MHz\t\t: 1200.0\n\n");
    addDisks(facts.get(), "  S1XYZ  \n", "NV-1");
    facts->adapterList = {adapter("lo", {0, 0, 0, 0, 0, 0}, true),
                          adapter("eth0", {0x00, 0x1a, 0x2b, 0x3c, 0x4d, 0x5e}),
                          adapter("wlan0", {0x02, 0xaa, 0xbb, 0xcc, 0xdd, 0xee})};
    facts->fileSystemIds["/"] = 0x1A2B3C4DULL;
    facts->user.uid = 1000;
    facts->user.name = "alice";
    facts->user.fullName = "Alice Example";
    return facts;
}
