// The registry presented as a file tree.
//
// A path is a root name ("HKEY_CLASSES_ROOT", "HKEY_LOCAL_MACHINE", "HKEY_CURRENT_CONFIG",
// "HKEY_CURRENT_USER", "HKEY_USERS"), then key names and, for values, a value name last, separated by
// "\" or "/" ("HKEY_LOCAL_MACHINE\Software\Policies\Vostrel\Quendal\UseCommonSettings"). Root, key
// and value names compare without regard to case. The components "." and "..", empty key names, names
// holding a zero unit and the key name "values.plist" are refused (NResultInvalidArguments).
//
// On this system the registry is a tree of folders that a person can read and edit:
// - HKEY_LOCAL_MACHINE lives in the machine-wide folder "/etc/quendal-registry", or in the folder that
//   the variable QUENDAL_REGISTRY_MACHINE names (an absolute path); only the administrator writes it.
//   It is apart from every settings folder, so machine policies can be read before one is chosen.
// - The other roots live in the user's folder "<application data>/quendal-registry", or in the folder
//   that QUENDAL_REGISTRY_USER names.
// Under that folder each root is a folder of its own name, each key a folder (created with the case
// first given), and the values of a key are one XML property list "values.plist" in its folder:
//     <dict>
//       <key>UseCommonSettings</key>
//       <dict><key>type</key><string>REG_DWORD</string><key>data</key><integer>1</integer></dict>
//     </dict>
// Types and their data: REG_SZ and REG_EXPAND_SZ a string (or, for text XML cannot hold, data with
// the UTF-16LE units), REG_MULTI_SZ an array of strings, REG_BINARY data, REG_DWORD and
// REG_DWORD_BIG_ENDIAN an integer from 0 to 4294967295, REG_QWORD an integer, REG_NONE no data. A
// value written by hand as a plain string, data or integer reads as REG_SZ, REG_BINARY or a number.
// The values file is replaced as a whole (temporary file and rename) under a lock on the key's folder;
// a values file that cannot be read is never overwritten.
//
// The current user's Run key ("HKEY_CURRENT_USER\Software\Microsoft\Windows\CurrentVersion\Run")
// is what the desktop starts at login, so its values are the desktop's autostart entries: the value
// "<name>" is the file "<name>.desktop" in "$XDG_CONFIG_HOME/autostart" (else "~/.config/autostart").
// A string value writes an entry whose Exec line starts that command as one quoted program path (no
// shell) and which records the string exactly under "X-Quendal-RunValue"; a value without data
// (REG_NONE) writes an entry with "Hidden=true", which the desktop does not start; other types are
// refused. Reading answers the recorded string, else the Exec line of an entry written by another
// program; a hidden entry reads as a value without data. Removing a value deletes its file.
//
// Log tag "Registry".
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "foundation/core/NObject.h"
#include "foundation/core/NResult.h"

class MObject;
class NString;

// The variables that move the registry's folders.
constexpr char kNRegistryMachineFolderVariable[] = "QUENDAL_REGISTRY_MACHINE";
constexpr char kNRegistryUserFolderVariable[] = "QUENDAL_REGISTRY_USER";
// The machine-wide folder when the variable is not set.
constexpr char kNRegistryMachineFolder[] = "/etc/quendal-registry";
// The user's folder below the application-data folder.
constexpr char kNRegistryUserSubfolder[] = "quendal-registry";

// An open key: its path and its folder; `setPermissions` stands in for changing the key's security.
class NFileManagerRegistryKey : public NObject {
    N_OBJECT(NFileManagerRegistryKey)
public:
    NFileManagerRegistryKey(NString* path, NString* folder);
    void* cast(const char* token) override;

    NRef<NString> path() const { return NRef<NString>(path_); }
    NRef<NString> folder() const { return NRef<NString>(folder_); }
    // Sets the permission bits of the key's folder and of its values file.
    NResult setPermissions(uint32_t mode);

protected:
    ~NFileManagerRegistryKey() override;

private:
    NString* path_;    // retained
    NString* folder_;  // retained
};

class NFileManagerRegistry : public NObject {
    N_OBJECT(NFileManagerRegistry)
public:
    // The folders from the variables, else the machine-wide folder and the user's application data.
    NFileManagerRegistry();
    // Explicit folders (null: as above).
    NFileManagerRegistry(NString* userFolder, NString* machineFolder);
    void* cast(const char* token) override;

    // A new registry made through the class factory.
    static NRef<NFileManagerRegistry> create();

    // True when the path names an existing key (a root always exists), or an existing value of the
    // key above its last component.
    bool fileExistsAtPath(NString* path);
    // Creates the key the whole path names; with `intermediates` also the missing keys above it
    // (otherwise NResultFileNotFound when one is missing). An existing key answers 0.
    NResult createDirectoryAtPath(NString* path, bool intermediates);
    // The value the path names: NString for REG_SZ, REG_EXPAND_SZ and REG_MULTI_SZ (the strings joined
    // by zero units; trailing zero units removed), NData for REG_BINARY, an int NNumber for REG_DWORD
    // and REG_DWORD_BIG_ENDIAN, a 64-bit NNumber for REG_QWORD; null when the key or the value does
    // not exist or has another type.
    NRef<NObject> contentsAtPath(NString* path);
    NRef<NObject> valueAtPath(NString* path) { return contentsAtPath(path); }
    // Writes the value under the path, creating the keys above it: NString as REG_SZ, NData as
    // REG_BINARY, an NNumber as REG_DWORD when its integer value fits 32 bits (signed or unsigned)
    // and as REG_QWORD otherwise (a fractional number is refused), null as an empty REG_NONE value.
    NResult setObjectAtPath(MObject* value, NString* path);
    NResult setValueAtPath(MObject* value, NString* path) { return setObjectAtPath(value, path); }
    // Removes the named value, or else the named key with all its subkeys. NResultFileNotFound when
    // neither exists; a root cannot be removed.
    NResult removeItemAtPath(NString* path);
    // The key the whole path names, created (with the keys above it) when `create` is set.
    NResult openKeyAtPath(NString* path, bool create, NRef<NFileManagerRegistryKey>* key);

    // The folder holding the root's tree (it need not exist), or null for an unknown root.
    NRef<NString> folderForRoot(NString* rootName);

protected:
    ~NFileManagerRegistry() override = default;

private:
    struct Parsed;
    // Splits the path (the last component a value name when `lastIsValue`); a refused path is logged
    // when `report` is set.
    bool parse(NString* path, bool lastIsValue, Parsed* parsed, bool report = true);
    // The key's folder: 0 with the folder, NResultFileNotFound when a key is missing and `create` is
    // off, another code on failure.
    NResult keyFolder(const Parsed& parsed, bool create, std::string* folder);
    NResult readValues(const std::string& folder, NRef<NObject>* values);
    NResult updateValues(const Parsed& parsed, MObject* value, bool remove);

    std::string userFolder_;
    std::string machineFolder_;
};
