// The device's two identifiers, the same from one start of the program to the next:
// - the hardware UID ("DeviceUID"): the MD5 digest of "<primary MAC address>:<BIOS serial>:<disk
//   serial>" as 32 upper-case hexadecimal digits; made once, stored, and made anew only when the
//   stored one is missing or damaged, or the board or BIOS serial number stored with it differs from
//   the machine's;
// - the software UID ("DeviceUIDSW"): a random GUID's text, made once; it changes only when asked.
//
// NDeviceUIDPosix (the Windows build's NDeviceUIDWin) keeps them in memory: it loads them on first
// use, imports the values of earlier builds (vendor "Vostrel") and makes what is missing.
// NDeviceUIDPosixGlobal (NDeviceUIDWinGlobal) adds the store in the registry,
// "HKEY_CURRENT_USER\Software\<company>\<product>\Config" (machine-wide:
// "HKEY_LOCAL_MACHINE\Software\Wow6432Node\<company>\<product>\Config"), whose key is kept to its
// owner (folder 0700, values 0600). It is the class factory's "NDeviceUID".
//
// The hardware snapshot (BIOS, board, disk and volume serial numbers, primary MAC address) is taken
// once, at construction, from the device information. Every operation holds the object's recursive
// lock, so concurrent first callers wait for one loading sequence. Log tags "UIDGlobal" (the
// registry store) and "UID" (the rest), level debug.
#pragma once

#include <cstdint>

#include "security/NDeviceUID.h"

class NDeviceFacts;
class NDeviceInfoPosix;
class NFileManagerRegistry;
class NString;

class NDeviceUIDPosix : public NDeviceUID {
    N_OBJECT(NDeviceUIDPosix)
public:
    // Takes the snapshot from the device information (null: the shared one); legacy values are read
    // from the registry (null: one from the class factory).
    NDeviceUIDPosix(NDeviceInfoPosix* info, NFileManagerRegistry* registry);
    void* cast(const char* token) override;

    NRef<NString> hardwareUID() override;
    NRef<NString> softwareUID() override;
    void regenerateSoftwareUID() override;

    virtual void ensureUIDs();
    virtual NResult loadUIDs();
    virtual NResult loadLegacyUIDs();
    virtual void saveUIDs();

    NRef<NString> generateHardwareUID();
    NRef<NString> generateSoftwareUID();
    // True for a text a stored identifier may be: 1 to 128 printable ASCII characters.
    static bool isUsableUID(NString* text);

protected:
    ~NDeviceUIDPosix() override = default;

    void collectHardwareInfo(NDeviceInfoPosix* info);
    // The loading sequence, under the lock.
    void load();
    // The identifier read from the registry when it is a usable string, else null.
    NRef<NString> readString(NString* path);
    // A stored serial number: any string, else null.
    NRef<NString> readSerial(NString* path);
    void loadLegacyHardwareUID(NString* machine, NString* user);
    void loadLegacySoftwareUID(NString* machine, NString* user, NString* vendor);
    // The registry path of the logged-on user's tree (the machine-wide store only); null here.
    virtual NRef<NString> loggedUserRegistryPath();

    NRef<NFileManagerRegistry> registry_;
    NRef<NDeviceFacts> facts_;
    bool machineWide_ = false;
    // The snapshot.
    NRef<NString> biosSerial_, boardSerial_, diskSerial_, volumeSerial_, macAddress_;
    // Serial numbers that exist but could not be read (not the administrator): unknown, not changed.
    bool biosUnreadable_ = false, boardUnreadable_ = false;
};

class NDeviceUIDPosixGlobal : public NDeviceUIDPosix {
    N_OBJECT(NDeviceUIDPosixGlobal)
public:
    NDeviceUIDPosixGlobal(NDeviceInfoPosix* info, NFileManagerRegistry* registry);
    // The factory function of the class registration.
    static NObject* create();
    void* cast(const char* token) override;

    NResult loadUIDs() override;
    void saveUIDs() override;

    NRef<NString> configKeyPath(bool machineWide);
    void saveSerials();
    NResult createConfigKey();
    NRef<NString> currentUserSid();
    NRef<NString> loggedUserRegistryPath() override;

    // Selects the machine-wide store (nothing in the program does; tests and tools).
    void setMachineWide(bool machineWide) { machineWide_ = machineWide; }

protected:
    ~NDeviceUIDPosixGlobal() override = default;

private:
    // Keeps the key to its owner: the folder 0700 and its values 0600.
    NResult restrictKey(NString* path);
    // False when the stored serial number differs from the snapshot's (logged).
    bool serialUnchanged(NString* stored, NString* current, bool unreadable, const char* format);
};

// The names of these classes in the program's Windows build.
using NDeviceUIDWin = NDeviceUIDPosix;
using NDeviceUIDWinGlobal = NDeviceUIDPosixGlobal;
