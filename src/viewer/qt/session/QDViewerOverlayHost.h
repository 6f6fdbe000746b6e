// The program's image store and overlay actions for its render views: pictures from the platform
// helper's store (the program's resources, with their high-resolution variants), its help page, its
// address opener, and the viewer's copy of the connection information.
//
// Threading: GUI thread only. Lifetime: owned by a window link; the viewer outlives it.
#pragma once

#include "viewer/qt/QDViewOverlayHost.h"

class QDViewerWithActions;

class QDViewerOverlayHost : public MQDViewOverlayHost {
public:
    explicit QDViewerOverlayHost(QDViewerWithActions* viewer) : viewer_(viewer) {}

    bool loadImage(const std::string& path) override;
    void useHighResolutionImages(bool use) override;
    NRef<NBitmap> cachedImage(const std::string& path) override;
    NRef<NString> inputPermissionHelpAddress() override;
    void openLink(NString* address) override;
    void copyConnectionInfo() override;

private:
    QDViewerWithActions* viewer_;  // not retained
};
