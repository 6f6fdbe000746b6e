// The controller through which the main window edits one computer's connection settings: a new
// computer's template or a stored computer's settings. It edits a private copy in the settings editor
// sheet, run modally over the given parent; the object it was given never changes. Storing the copy
// after a run that returned 1 is the caller's business (`settings` hands it out). A password or user
// name typed into the editor and saved is kept, even where an earlier credential prompt was told not
// to keep that computer's login.
//
// GUI thread only. Log tag "SrvSettingsCtrl".
#pragma once

#include "foundation/core/NObject.h"
#include "settings/QDCommonSettings.h"

class QWidget;

// The main window's editor runner (QDMainWindowController::setServerEditorRunner): a controller over
// the settings, its run over the parent, and on 1 the edited copy handed out.
int qdRunServerSettingsEditor(QDCommonSettings* settings, bool isNew, QWidget* parent,
                              NRef<QDCommonSettings>* edited);

class QDServerSettingsController : public NObject {
    N_OBJECT(QDServerSettingsController)
public:
    QDServerSettingsController(NObject* settings, bool isNew);
    void* cast(const char* token) override;

    // Runs the editor sheet modally: 1 when it was saved, 0 when cancelled or closed.
    int runEditor(QWidget* parent);

    // The edited copy (null when the given object was no computer's settings).
    NRef<QDCommonSettings> settings() const { return settings_; }
    bool isNew() const { return isNew_; }

protected:
    ~QDServerSettingsController() override;

private:
    NRef<QDCommonSettings> settings_;
    NRef<NObject> unedited_;  // a second copy, what the secrets were before the run
    bool isNew_;
};
