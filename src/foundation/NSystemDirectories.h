// The system's folders: where the program is, where temporary files go, the user's home and personal
// folders, and the application-data folders. The platform's implementation registers with the class
// factory under "NSystemDirectories"; `create` makes a new instance each time (nothing is cached, so
// every answer reflects the environment of the moment).
//
// Every operation answers a new path without a trailing separator, or null when the system does not
// report that folder.
#pragma once

#include "foundation/core/NObject.h"

class NString;

class NSystemDirectories : public NObject {
    N_OBJECT(NSystemDirectories)
public:
    void* cast(const char* token) override;

    // A new instance of the preferred implementation; null when none is registered.
    static NRef<NSystemDirectories> create();

    // The full path of the running executable.
    virtual NRef<NString> executablePath() = 0;

    // The user's application-data folder joined with the subfolder name (the folder itself for a null
    // or empty name); when that folder cannot be had, the local application-data folder. With
    // `create`, the folder and its parents are made when missing; a failure logs "failed to create
    // [%N] subdir in app data, FAILING." and answers null. A name that is absolute or climbs out with
    // ".." answers null.
    virtual NRef<NString> appDataFolder(NString* name, bool create) = 0;
    // The same under the local application-data folder only.
    virtual NRef<NString> localAppDataFolder(NString* name, bool create) = 0;
    // The machine-wide application-data folder joined with the name, created as above; a failure logs
    // "failed to create [%N] subdir in common app data, FAILING.".
    virtual NRef<NString> commonAppDataFolder(NString* name, bool create) = 0;
    // The same folder for the foundation's own use; a failure logs "failed to create [%N] subdir in
    // program data, FAILING.".
    virtual NRef<NString> programDataFolder(NString* name, bool create) = 0;

    // The folder for temporary files.
    virtual NRef<NString> temporaryDirectory() = 0;
    // The user's profile folder; the home directory is the same folder.
    virtual NRef<NString> profileDirectory() = 0;
    virtual NRef<NString> homeDirectory() = 0;
    // The system folder of the other platform: null on this one.
    virtual NRef<NString> windowsDirectory() = 0;

    // The user's personal folders (they need not exist yet).
    virtual NRef<NString> desktopDirectory() = 0;
    virtual NRef<NString> documentsDirectory() = 0;
    virtual NRef<NString> downloadsDirectory() = 0;
    virtual NRef<NString> musicDirectory() = 0;
    virtual NRef<NString> picturesDirectory() = 0;
    virtual NRef<NString> videosDirectory() = 0;
    // Where session recordings are offered: the documents folder.
    virtual NRef<NString> recordingsDirectory();

    // The user's cache folder, and the folder for the session's sockets and other run-time files.
    virtual NRef<NString> cachesDirectory() = 0;
    virtual NRef<NString> runtimeDirectory() = 0;

protected:
    NSystemDirectories() = default;
    ~NSystemDirectories() override = default;
};
