#include "viewer/qt/session/QDViewerWindowLink.h"

#include <QMimeData>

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

bool QDViewerWindowLink::readDisplay(int64_t* identifier, int64_t* index) {
    NRef<QDGLRenderer> shown = renderer();
    if (!shown || shown->isCleanedUp() || shown->primaryDisplayId() < 0) return false;
    NRef<NArray> layers = shown->layers();
    if (!layers || layers->count() == 0) return false;
    *identifier = shown->primaryDisplayId();
    *index = shown->primaryDisplayOrder();
    return true;
}

void QDViewerWindowLink::rememberDisplay() {
    int64_t identifier = 0;
    int64_t index = 0;
    if (!readDisplay(&identifier, &index)) return;
    displayIdentifier_ = identifier;
    displayIndex_ = index;
}

int64_t QDViewerWindowLink::displayIdentifier() {
    rememberDisplay();
    return displayIdentifier_;
}

int64_t QDViewerWindowLink::displayIndex() {
    rememberDisplay();
    return displayIndex_;
}

void QDViewerWindowLink::startDrag(QMimeData* mime, const QImage&) {
    delete mime;
}
