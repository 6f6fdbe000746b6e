// The folders the system knows by purpose, from the platform. Its implementation on this OS
// (NSystemDirectoriesPosix) is registered under "NSystemDirectories"; every call site creates an
// instance, asks it for the folder it needs and releases it.
//
// For now it answers the running program's path, which the version reader needs; the platform layer
// adds the other folders (temporary, profile, home, application data) with their users.
#pragma once

#include "foundation/NObject.h"

class NSystemDirectories : public NObject {
    N_OBJECT(NSystemDirectories)
public:
    void* cast(const char* token) override;

    // A new instance of the preferred implementation, retained; null when none is registered or the
    // instance is no NSystemDirectories. Nothing is cached between calls.
    static NRef<NSystemDirectories> create();

    // The full path of the running program, or null when the platform cannot tell it.
    virtual NRef<NString> executablePath() = 0;

protected:
    NSystemDirectories() = default;
    ~NSystemDirectories() override = default;
};
