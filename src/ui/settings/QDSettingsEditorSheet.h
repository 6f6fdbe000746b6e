// The settings editor sheet: the modal dialog "New connection" / "Edit connection" that hosts the
// settings editor view with its section list, a Save and a Cancel button. Save is enabled exactly
// while the edited settings validate; it creates the groups chosen in the groups editor, writes them
// to the settings and ends the dialog with 1. Cancel, Escape and closing the window end it with 0. The
// sheet stores nothing: the view writes every edit into the settings object it was given, and the
// caller decides what to keep (QDServerSettingsController edits a private copy).
//
// GUI thread only. Log tag "SettingsSheet".
#pragma once

#include <QDialog>

#include "settings/QDSettingsModel.h"

class QPushButton;
class QDSettingsEditorView;

class QDSettingsEditorSheet : public QDialog {
    Q_OBJECT
public:
    // The continue mode only names the save button "Save and continue".
    QDSettingsEditorSheet(QDSettingsModel* settings, bool isNew, bool continueMode,
                          QWidget* parent = nullptr);

    // Builds the view's tree and shows its first section; once, before the dialog runs.
    void reloadEditor();

    QDSettingsEditorView* editorView() const { return editorView_; }
    QPushButton* saveButton() const { return saveButton_; }
    QPushButton* cancelButton() const { return cancelButton_; }

public slots:
    void done(int code) override;

protected slots:
    void cancelAction();
    void saveAction();
    void validityChanged(bool isValid);
    void editorViewSizeChangedSlot();

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    QDSettingsEditorView* editorView_;  // child
    QPushButton* saveButton_;           // child
    QPushButton* cancelButton_;         // child
};
