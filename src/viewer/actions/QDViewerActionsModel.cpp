#include "viewer/actions/QDViewerActionsModel.h"

void* QDViewerActionsModel::cast(const char* token) {
    N_CAST_AS(QDViewerActionsModel)
    return NObject::cast(token);
}
