#include "viewer/session/QDViewerWindowLink.h"

#include "foundation/containers/NArray.h"
#include "renderer/QDGLRenderer.h"

void* QDViewerWindowLink::cast(const char* token) {
    N_CAST_AS(QDViewerWindowLink)
    return NObject::cast(token);
}

bool QDViewerWindowLink::isLive() {
    NRef<QDGLRenderer> shown = renderer();
    if (!shown) return false;
    NRef<NArray> layers = shown->layers();
    return layers && layers->count() > 0;
}

void QDViewerWindowLink::rememberDisplay() {
    NRef<QDGLRenderer> shown = renderer();
    if (!shown || shown->isCleanedUp() || shown->primaryDisplayId() < 0) return;
    NRef<NArray> layers = shown->layers();
    if (!layers || layers->count() == 0) return;
    displayIdentifier_ = shown->primaryDisplayId();
    displayIndex_ = shown->primaryDisplayOrder();
}

int64_t QDViewerWindowLink::displayIdentifier() {
    rememberDisplay();
    return displayIdentifier_;
}

int64_t QDViewerWindowLink::displayIndex() {
    rememberDisplay();
    return displayIndex_;
}
