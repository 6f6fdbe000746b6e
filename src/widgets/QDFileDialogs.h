// What the open and save panels (NOpenPanelQt, NSavePanelQt) share: their settings, the Qt file dialog
// built from them (Qt's own dialog, never the desktop's native one, so it looks and behaves the same
// everywhere and tests can drive it), and the scripted answers that stand in for a user in tests.
// GUI thread only.
#pragma once

#include <QString>
#include <QStringList>
#include <functional>

#include "foundation/core/NObject.h"

class NArray;
class NDictionary;
class QFileDialog;
class QWidget;

struct QDFileDialogSettings {
    QString title;
    QString directory;
    QString fileName;     // the proposed "name.extension", empty for none
    QStringList filters;  // Qt name filters, "description (*.extension)"; Qt reads the last parentheses
    bool showHiddenFiles = false;
    quint64 parentWindow = 0;

    void setFileName(NString* name, NString* extension);
    void setFileTypes(NArray* descriptions, NArray* extensions);
    void setOptions(NDictionary* options);
};

// The test hook: while one is installed, running a panel calls it with the configured dialog instead
// of showing the dialog. It answers true with the chosen paths, or false for a cancel. An empty function
// removes it. Tests only.
using QDFileDialogScript = std::function<bool(QFileDialog& dialog, QStringList* chosen)>;
void qdSetFileDialogScript(QDFileDialogScript script);

// Applies the settings shared by both panels to the dialog.
void qdConfigureFileDialog(QFileDialog& dialog, const QDFileDialogSettings& settings);
// Runs the dialog (or the script); true with the chosen paths, false when cancelled.
bool qdRunFileDialog(QFileDialog& dialog, QStringList* chosen);
// A parentless dialog, or one that belongs to the window of that id when it is one of this program's.
QWidget* qdFileDialogParent(quint64 windowId);
