#include "security/NWindowsVersion.h"

#include <cstddef>

#include "foundation/text/NString.h"

namespace {

struct Edition {
    uint32_t type;
    const char* name;
};

const Edition kEditions[] = {
    {1, "Ultimate"},
    {2, "Home Basic"},
    {3, "Home Premium"},
    {4, "Enterprise"},
    {5, "Home Basic N"},
    {6, "Business"},
    {7, "Server Standard"},
    {8, "Server Datacenter (full installation)"},
    {9, "Windows Small Business Server"},
    {10, "Server Enterprise (full installation)"},
    {11, "Starter"},
    {12, "Server Datacenter (core installation)"},
    {13, "Server Standard (core installation)"},
    {14, "Server Enterprise (core installation)"},
    {15, "Server Enterprise for Itanium-based System"},
    {16, "Business N"},
    {17, "Web Server (full installation)"},
    {18, "HPC Edition"},
    {19, "Windows Storage Server 2008 R2 Essentials"},
    {20, "Storage Server Express"},
    {21, "Storage Server Standard"},
    {22, "Storage Server Workgroup"},
    {23, "Storage Server Enterprise"},
    {24, "Windows Server 2008 for Windows Essential Server Soutions"},
    {25, "Windows Small Business Server Premium"},
    {26, "Home Premium N"},
    {27, "Enterprise N"},
    {28, "Ultimate N"},
    {29, "Web Server (core installation)"},
    {30, "Windows Essential Business Server Management Server"},
    {31, "Windows Essential Business Server Security Server"},
    {32, "Windows Essential Business Server Messaging Server"},
    {33, "Server Foundation"},
    {34, "Windows Home Server 2011"},
    {35, "Windows Server 2008 without Hyper-V for Windows Essential Server Soutions"},
    {36, "Server Standard without Hyper-V"},
    {37, "Server Datacenter without Hyper-V (full installation)"},
    {38, "Server Enterprise without Hyper-V (full installation)"},
    {39, "Server Datacenter without Hyper-V (core installation)"},
    {40, "Server Standard without Hyper-V (core installation)"},
    {41, "Server Enterprise without Hyper-V (core installation)"},
    {42, "Microsoft Hyper-V Server"},
    {43, "Storage Server Express (core installation)"},
    {44, "Storage Server Standard (core installation)"},
    {45, "Storage Server Workgroup (core installation)"},
    {46, "Storage Server Enterprise (core installation)"},
    {47, "Starter N"},
    {48, "Professional"},
    {49, "Professional N"},
    {50, "Windows Small Business Server 2011 Essentials"},
    {51, "Server for SB Solutions"},
    {52, "Server Solutions Premium"},
    {53, "Server Solutions Premium (core installation)"},
    {54, "Server for SB Solutions EM"},
    {55, "Server for SB Solutions EM"},
    {56, "Windows MultiPoint Server"},
    {59, "Windows Essential Server Solution Management"},
    {60, "Windows Essential Server Solution Additional"},
    {61, "Windows Essential Server Solution Management SVC"},
    {62, "Windows Essential Server Solution Additional SVC"},
    {63, "Windows Small Business Server Premium (core installation)"},
    {64, "Server Hyper Core V"},
    {66, "Starter E"},
    {67, "Home Basic E"},
    {68, "Home Premium E"},
    {69, "Professional E"},
    {70, "Enterprise E"},
    {71, "Ultimate E"},
    {72, "Server Enterprise (evaluation installation)"},
    {76, "Windows MultiPoint Server Standard (full installation)"},
    {77, "Windows MultiPoint Server Premium (full installation)"},
    {79, "Server Standard (evaluation installation)"},
    {80, "Server Datacenter (evaluation installation)"},
    {84, "Enterprise N (evaluation installation)"},
    {95, "Storage Server Workgroup (evaluation installation)"},
    {96, "Storage Server Standard (evaluation installation)"},
    {98, "N"},
    {99, "China"},
    {100, "Single Language"},
    {101, "Standard"},
    {103, "Professional with Media Center"},
    {104, "Mobile"},
    {121, "Education"},
    {122, "Education N"},
    {125, "LTSC"},
    {133, "Mobile Enterprise"},
};

// Product types of home and consumer editions; "Education" (121) counts as one except on version 10.
const uint32_t kConsumerTypes[] = {2, 3, 5, 11, 26, 47, 66, 67, 68, 98, 99, 100, 101, 104, 122, 133};
constexpr uint32_t kEducation = 121;

const char* const kReleaseNames[] = {
    nullptr,
    "2000",
    "XP",
    "Vista",
    "7",
    "8",
    "8.1",
    "10",
    "11",
    "Server",
    "Server 2003",
    "Server 2008",
    "Server 2008 R2",
    "Server 2012",
    "Server 2012 R2",
    "Server 2016",
    "Server 2019",
    "Server 2022",
};

// Suite flags in the order the first match wins; a null name depends on the release (below).
struct SuiteEdition {
    uint32_t bit;
    const char* name;
    bool business;
};
const SuiteEdition kSuites[] = {
    {0x400, "Web Edition", true},
    {0x4000, "Compute Cluster Edition", true},
    {0x80, "Datacenter", true},
    {0x2, nullptr, true},
    {0x40, "Embedded", true},
    {0x200, "Home", false},
    {0x1, "Small Business Server", true},
    {0x20, "Small Business Server (restricted)", true},
    {0x2000, "Storage Server", true},
    {0x8000, "Home Server", true},
};

int32_t codeOfVersion6(uint32_t minor, bool workstation) {
    if (minor > 3) return 0;
    return static_cast<int32_t>(workstation ? 3 + minor : 11 + minor);
}

int32_t codeOfVersion10(const NWindowsVersionRecord& version, bool workstation) {
    if (version.minor != 0) return 8;
    if (workstation) return version.build < 22000 ? 7 : 8;
    switch (version.build) {
        case 14393:
            return 15;
        case 17763:
            return 16;
        case 20348:
            return 17;
        default:
            return 9;
    }
}

}  // namespace

int32_t nwindowsOSCode(const NWindowsVersionRecord& version) {
    if (version.platformId != kNWindowsPlatformNT) return 0;
    bool workstation = version.productType == kNWindowsWorkstation;
    if (version.major == 5)
        return version.minor == 0 ? 1 : version.minor == 1 ? 2 : version.minor == 2 ? 10 : 0;
    if (version.major == 6) return codeOfVersion6(version.minor, workstation);
    if (version.major == 10) return codeOfVersion10(version, workstation);
    return 0;
}

NRef<NString> nwindowsOSName(int32_t code, const NWindowsVersionRecord& version) {
    if (code > 0 && static_cast<size_t>(code) < sizeof kReleaseNames / sizeof kReleaseNames[0])
        return NString::constantString(kReleaseNames[code]);
    return NString::stringWithCFormat("%d.%d.%d", static_cast<int>(version.major),
                                      static_cast<int>(version.minor), static_cast<int>(version.build));
}

NRef<NString> nwindowsEditionForProductType(uint32_t productType, uint32_t major, bool* business) {
    bool consumer = productType == kEducation && major != 10;
    for (uint32_t type : kConsumerTypes) consumer = consumer || type == productType;
    if (business) *business = !consumer;
    for (const Edition& edition : kEditions)
        if (edition.type == productType) return NString::constantString(edition.name);
    return NString::constantString("Unknown");
}

NRef<NString> nwindowsEditionForSuite(const NWindowsVersionRecord& version, int32_t osCode,
                                      const NWindowsSystemMetrics& metrics, bool* business) {
    const char* name = nullptr;
    bool isBusiness = true;
    for (const SuiteEdition& suite : kSuites) {
        if ((version.suiteMask & suite.bit) == 0) continue;
        name = suite.name ? suite.name : (osCode == 1 ? "Advanced Server" : "Enterprise");
        isBusiness = suite.business;
        break;
    }
    NRef<NString> edition = NString::constantString(name ? name : "");
    if (osCode == 2) {
        if (metrics.mediaCenter) {
            edition = NString::constantString("Media Center"), isBusiness = true;
        } else if (metrics.starter) {
            edition = NString::constantString("Starter"), isBusiness = false;
        } else if (metrics.tabletPC) {
            edition = NString::constantString("Tablet PC"), isBusiness = true;
        }
        if (edition->length() == 0) edition = NString::constantString("Professional"), isBusiness = true;
    } else if (osCode == 10 && metrics.serverR2) {
        edition = edition->length() ? NString::stringWithFormat(NSTR("R2, %N"), edition.get())
                                    : NString::constantString("R2");
        isBusiness = true;
    }
    if (edition->length() == 0) edition = NString::constantString("Unknown"), isBusiness = true;
    if (business) *business = isBusiness;
    return edition;
}
