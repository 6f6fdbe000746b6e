// This OS's interface list: getifaddrs(3), read when the object is made. See NNetIfaceList.h.
#pragma once

#include "net/NNetIfaceList.h"

class NNetIfaceListPosix : public NNetIfaceList {
    N_OBJECT(NNetIfaceListPosix)
public:
    NNetIfaceListPosix();
    void* cast(const char* token) override;

    NRef<NArray> entries(int32_t kind) override;
    NRef<NArray> allAddresses() override;

protected:
    ~NNetIfaceListPosix() override;

private:
    NArray* entries_ = nullptr;  // retained; null when unreadable
};
