#include "app/QDSessionObjects.h"

void* QDInitDialogController::cast(const char* token) {
    N_CAST_AS(QDInitDialogController)
    return NObject::cast(token);
}

void* QDSessionViewer::cast(const char* token) {
    N_CAST_AS(QDSessionViewer)
    return NObject::cast(token);
}

void* QDMultiViewerLauncher::cast(const char* token) {
    N_CAST_AS(QDMultiViewerLauncher)
    return NObject::cast(token);
}
