// What the destination's source files share: the log tag.
#pragma once

inline constexpr char kRFBDestTag[] = "RFBNetworkDest";
