// What a render view needs of the program for the pictures and controls it lays over the remote
// screen: the program's image store (each picture with its high-resolution variant), the address
// behind a notifier's help link, and what the overlays' own controls do (open a link, copy the
// connection information). The program's viewer gives one to each view; a view without one draws its
// overlays without pictures and reports nothing.
//
// Threading: GUI thread only. Lifetime: outlives the views it is given to (the viewer owns it).
#pragma once

#include <string>

#include "foundation/core/NObject.h"

class NBitmap;
class NString;

class MQDViewOverlayHost {
public:
    virtual ~MQDViewOverlayHost() = default;
    // Loads the picture at the resource path (and its variant): true when it can be had.
    virtual bool loadImage(const std::string& path) = 0;
    // Which variant `cachedImage` answers: the high-resolution one (true) or the normal one.
    virtual void useHighResolutionImages(bool use) = 0;
    // A picture `loadImage` loaded; null for any other path.
    virtual NRef<NBitmap> cachedImage(const std::string& path) = 0;
    // The help page on granting the agent its input permission (the observe notifier's link).
    virtual NRef<NString> inputPermissionHelpAddress() = 0;
    virtual void openLink(NString* address) = 0;
    virtual void copyConnectionInfo() = 0;
};
