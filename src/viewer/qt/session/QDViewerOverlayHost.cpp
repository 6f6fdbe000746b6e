#include "viewer/qt/session/QDViewerOverlayHost.h"

#include "app/QDPlatformHelper.h"
#include "foundation/text/NString.h"
#include "media/imaging/NBitmap.h"
#include "viewer/qt/session/QDViewerWithActions.h"

namespace {

NRef<NString> pathString(const std::string& path) {
    return NString::stringWithUTF8String(path.c_str());
}

}  // namespace

bool QDViewerOverlayHost::loadImage(const std::string& path) {
    NRef<QDPlatformHelper> helper = QDPlatformHelper::shared();
    return helper && helper->loadBitmap(pathString(path).get()).isOK();
}

void QDViewerOverlayHost::useHighResolutionImages(bool use) {
    if (NRef<QDPlatformHelper> helper = QDPlatformHelper::shared()) helper->useHighResolutionBitmaps(use);
}

NRef<NBitmap> QDViewerOverlayHost::cachedImage(const std::string& path) {
    NRef<QDPlatformHelper> helper = QDPlatformHelper::shared();
    return helper ? helper->cachedBitmap(pathString(path).get()) : nullptr;
}

NRef<NString> QDViewerOverlayHost::inputPermissionHelpAddress() {
    return QDPlatformHelper::helpURL();
}

void QDViewerOverlayHost::openLink(NString* address) {
    if (NRef<QDPlatformHelper> helper = QDPlatformHelper::shared()) (void)helper->openURL(address);
}

void QDViewerOverlayHost::copyConnectionInfo() {
    if (viewer_) viewer_->copyConnectionInfo();
}
