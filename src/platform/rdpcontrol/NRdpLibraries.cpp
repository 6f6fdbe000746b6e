// FreeRDP's libraries loaded on first use (NRdpLibraries.h).
#include "platform/rdpcontrol/NRdpLibraries.h"

NLibraryOnDemand& nrdpLibrary() {
    // In the order of their dependencies: the client library needs the core, which needs WinPR.
    // FreeRDP loads its channel add-ins itself, and they bind to these (loaded global).
    static NLibraryOnDemand library("FreeRDP",
                                    {"libwinpr2.so.2", "libfreerdp2.so.2", "libfreerdp-client2.so.2"});
    return library;
}
