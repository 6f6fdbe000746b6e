#include "widgets/QDFileDialogs.h"

#include <QFileDialog>
#include <QWidget>

#include "foundation/containers/NArray.h"
#include "foundation/containers/NDictionary.h"
#include "foundation/containers/NNumber.h"
#include "foundation/qt/NLocalizeQt.h"
#include "foundation/qt/NStringQt.h"

namespace {

QDFileDialogScript& qdFileDialogScript() {
    static QDFileDialogScript script;
    return script;
}

QString qdFileDialogsString(NArray* array, uint64_t index) {
    return NStringQt::toQString(ncast<NString>(array->objectAtIndexNoRetain(index)));
}

}  // namespace

void QDFileDialogSettings::setFileName(NString* name, NString* extension) {
    fileName.clear();
    if (!name || !extension) return;
    QString base = NStringQt::toQString(name);
    QString suffix = NStringQt::toQString(extension);
    if (base.isEmpty() || suffix.isEmpty()) return;
    fileName = base + QLatin1Char('.') + suffix;
}

void QDFileDialogSettings::setFileTypes(NArray* descriptions, NArray* extensions) {
    filters.clear();
    if (!descriptions || !extensions) return;
    uint64_t count = qMin(descriptions->count(), extensions->count());
    QStringList patterns;
    for (uint64_t i = 0; i < count; ++i) {
        QString description = qdFileDialogsString(descriptions, i);
        QString extension = qdFileDialogsString(extensions, i);
        if (extension.isEmpty()) continue;
        // Qt takes the patterns from the parentheses that end a filter, so a description that shows a
        // pattern of its own ("Recording (*.trec)") stays as it is.
        filters.append(QStringLiteral("%1 (*.%2)").arg(description, extension));
        patterns.append(QStringLiteral("*.") + extension);
    }
    // With several types the dialog first shows every one of them: the first filter is the one the
    // dialog opens with, and it must not hide the files of the other types.
    if (patterns.size() > 1)
        filters.prepend(QStringLiteral("%1 (%2)").arg(
            nlocalizeQString("All supported files", "[Qt] File dialog - filter of every file type offered"),
            patterns.join(QLatin1Char(' '))));
}

void QDFileDialogSettings::setOptions(NDictionary* options) {
    showHiddenFiles = false;
    if (!options) return;
    NNumber* hidden = ncast<NNumber>(options->objectForKeyNoRetain(NSTR("showHiddenFiles")));
    showHiddenFiles = hidden && hidden->boolValue();
}

void qdSetFileDialogScript(QDFileDialogScript script) {
    qdFileDialogScript() = std::move(script);
}

QWidget* qdFileDialogParent(quint64 windowId) {
    if (windowId == 0) return nullptr;
    QWidget* widget = QWidget::find(static_cast<WId>(windowId));
    return widget ? widget->window() : nullptr;
}

void qdConfigureFileDialog(QFileDialog& dialog, const QDFileDialogSettings& settings) {
    dialog.setOption(QFileDialog::DontUseNativeDialog, true);
    dialog.setWindowTitle(settings.title);
    if (!settings.directory.isEmpty()) dialog.setDirectory(settings.directory);
    if (!settings.filters.isEmpty()) dialog.setNameFilters(settings.filters);
    if (settings.showHiddenFiles) dialog.setFilter(dialog.filter() | QDir::Hidden);
    if (!settings.fileName.isEmpty()) dialog.selectFile(settings.fileName);
}

bool qdRunFileDialog(QFileDialog& dialog, QStringList* chosen) {
    chosen->clear();
    if (const QDFileDialogScript& script = qdFileDialogScript()) return script(dialog, chosen);
    if (dialog.exec() != QDialog::Accepted) return false;
    *chosen = dialog.selectedFiles();
    return true;
}
