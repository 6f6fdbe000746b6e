// This OS's system folders (registered under "NSystemDirectories").
#pragma once

#include "foundation/NSystemDirectories.h"

class NSystemDirectoriesPosix : public NSystemDirectories {
    N_OBJECT(NSystemDirectoriesPosix)
public:
    NSystemDirectoriesPosix() = default;
    void* cast(const char* token) override;

    // The target of /proc/self/exe, decoded as file names are.
    NRef<NString> executablePath() override;

protected:
    ~NSystemDirectoriesPosix() override = default;
};
