// This system's device facts: POSIX files, getifaddrs, statvfs, the user database and getrusage.
#pragma once

#include "platform/device/NDeviceFacts.h"

class NDeviceFactsPosix : public NDeviceFacts {
    N_OBJECT(NDeviceFactsPosix)
public:
    NDeviceFactsPosix() = default;
    void* cast(const char* token) override;

    NDeviceFactsRead readFile(const std::string& path, std::string* contents) override;
    std::vector<std::string> folderEntries(const std::string& path) override;
    bool linkTarget(const std::string& path, std::string* target) override;
    std::vector<NDeviceFactsAdapter> adapters() override;
    bool fileSystemId(const std::string& mountPoint, uint64_t* identifier) override;
    bool currentUser(NDeviceFactsUser* user) override;
    bool userNamed(const std::string& name, NDeviceFactsUser* user) override;
    bool processTime(double* seconds) override;
    std::string machine() override;

protected:
    ~NDeviceFactsPosix() override = default;
};
