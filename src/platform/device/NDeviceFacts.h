// The raw facts about this computer that the device information is made of: files under /sys, /proc
// and /etc, the network adapters, file-system identifiers, the user account and the process's
// processor time. Everything that reads the system goes through this one interface, so tests hand in
// canned facts and the code above it never touches the system itself.
//
// `createSystem` gives the facts of the running system (posix/NDeviceFactsPosix.cpp); it reads on
// each call, keeps nothing, and never needs the administrator: a value that only root may read
// (the DMI serial numbers) answers "cannot be read", which callers treat as unknown.
// Objects of this class keep no state of their own and may be used from any thread.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "foundation/core/NObject.h"

// One network adapter, in the order the system numbers them.
struct NDeviceFactsAdapter {
    std::string name;
    bool loopback = false;
    std::vector<uint8_t> address;  // hardware address; empty when the adapter has none
};

// A user account.
struct NDeviceFactsUser {
    uint32_t uid = 0;
    std::string name;
    std::string fullName;  // the first field of the account's comment, possibly empty
};

// How reading a file ended.
enum class NDeviceFactsRead {
    kRead,          // the contents were read
    kMissing,       // no such file
    kAccessDenied,  // the file exists but this user may not read it
    kFailed,        // another failure
};

class NDeviceFacts : public NObject {
    N_OBJECT(NDeviceFacts)
public:
    // Files longer than this are cut off (the processor table of a machine with hundreds of
    // processors, the mount table of a busy host stay well below it).
    static constexpr uint64_t kMaxFileBytes = 4 * 1024 * 1024;

    void* cast(const char* token) override;

    // The facts of the running system.
    static NRef<NDeviceFacts> createSystem();

    // The file's bytes (at most kMaxFileBytes).
    virtual NDeviceFactsRead readFile(const std::string& path, std::string* contents) = 0;
    // The entry names of a folder, sorted, without "." and ".."; empty when it cannot be listed.
    virtual std::vector<std::string> folderEntries(const std::string& path) = 0;
    // Where a symbolic link points, as written in the link; false when the path is no link.
    virtual bool linkTarget(const std::string& path, std::string* target) = 0;
    // The network adapters.
    virtual std::vector<NDeviceFactsAdapter> adapters() = 0;
    // The identifier of the file system mounted at the mount point (statvfs); false when unknown.
    virtual bool fileSystemId(const std::string& mountPoint, uint64_t* identifier) = 0;
    // The account the process runs as; false when it has no entry in the user database.
    virtual bool currentUser(NDeviceFactsUser* user) = 0;
    // The account of that name; false when there is none.
    virtual bool userNamed(const std::string& name, NDeviceFactsUser* user) = 0;
    // Processor time this process has used (user and system), in seconds; false on failure.
    virtual bool processTime(double* seconds) = 0;
    // The hardware name of the running kernel ("x86_64", "aarch64").
    virtual std::string machine() = 0;

protected:
    NDeviceFacts() = default;
    ~NDeviceFacts() override = default;
};
