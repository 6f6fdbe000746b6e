// The connection types of computers (values of the settings key "connectionType") and the DNS
// suffix under which the cloud gateway addresses computers.
#pragma once

#include "foundation/text/NString.h"

// The DNS suffix under which the cloud gateway addresses computers: a cloud computer's host is its
// machine uid followed by it.
#define kQDCloudDomainSuffix NSTR(".machines.quendal-cloud.net")

// The connection types (values of the settings key "connectionType").
#define kQDConnectionTypeVNC NSTR("connectionTypeVNC")
#define kQDConnectionTypeRDP NSTR("connectionTypeRDP")
#define kQDConnectionTypeQDP NSTR("connectionTypeQDP")
#define kQDConnectionTypeSSH NSTR("connectionTypeSSH")
#define kQDConnectionTypeUnknown NSTR("connectionTypeUnknown")
