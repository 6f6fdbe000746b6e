#include "ui/settings/QDServerSettingsController.h"

#include "foundation/core/NLog.h"
#include "settings/RFBServerSettings.h"
#include "ui/settings/QDSettingsEditorSheet.h"

namespace {
constexpr char kQDServerSettingsControllerTag[] = "SrvSettingsCtrl";
}  // namespace

QDServerSettingsController::QDServerSettingsController(NObject* settings, bool isNew) : isNew_(isNew) {
    nlog(kQDServerSettingsControllerTag, this, kNLogLevelDebug, "ctor, isNew %d.", isNew ? 1 : 0);
    NRef<NObject> copy = settings ? settings->copy() : NRef<NObject>();
    settings_ = NRef<QDCommonSettings>(ncast<QDCommonSettings>(copy.get()));
    if (settings_) unedited_ = settings->copy();
}

QDServerSettingsController::~QDServerSettingsController() {
    nlog(kQDServerSettingsControllerTag, this, kNLogLevelDebug, "dtor.");
    settings_ = NRef<QDCommonSettings>();
}

void* QDServerSettingsController::cast(const char* token) {
    N_CAST_AS(QDServerSettingsController)
    return NObject::cast(token);
}

int QDServerSettingsController::runEditor(QWidget* parent) {
    nlog(kQDServerSettingsControllerTag, this, kNLogLevelDebug, "showing editor.");
    if (!settings_) return 0;  // nothing that the editor could show
    auto* sheet = new QDSettingsEditorSheet(settings_.get(), isNew_, false, parent);
    sheet->reloadEditor();
    const int result = sheet->exec();
    delete sheet;
    auto* edited = ncast<RFBServerSettings>(settings_.get());
    if (result == 1 && edited && edited->keepSecretsTypedSince(ncast<RFBServerSettings>(unedited_.get())))
        nlog(kQDServerSettingsControllerTag, this, kNLogLevelDebug, "typed credentials are kept.");
    return result;
}

int qdRunServerSettingsEditor(QDCommonSettings* settings, bool isNew, QWidget* parent,
                              NRef<QDCommonSettings>* edited) {
    NRef<QDServerSettingsController> controller = nnew<QDServerSettingsController>(settings, isNew);
    const int result = controller->runEditor(parent);
    if (result == 1 && edited) *edited = controller->settings();
    return result;
}
