#include "widgets/NOpenPanelQt.h"

#include <QApplication>
#include <QFileDialog>

#include "foundation/containers/NArray.h"
#include "foundation/qt/NStringQt.h"

NObject* NOpenPanelQt::create() {
    return new NOpenPanelQt;
}

void* NOpenPanelQt::cast(const char* token) {
    N_CAST_AS(NOpenPanelQt)
    return NOpenPanel::cast(token);
}

void NOpenPanelQt::setTitle(NString* title) {
    settings_.title = NStringQt::toQString(title);
}

void NOpenPanelQt::setDirectory(NString* path) {
    settings_.directory = NStringQt::toQString(path);
}

void NOpenPanelQt::setFileName(NString* name, NString* extension) {
    settings_.setFileName(name, extension);
}

void NOpenPanelQt::setFileTypes(NArray* descriptions, NArray* extensions) {
    settings_.setFileTypes(descriptions, extensions);
}

void NOpenPanelQt::setOptions(NDictionary* options) {
    settings_.setOptions(options);
}

void NOpenPanelQt::setParentWindow(uint64_t windowId) {
    settings_.parentWindow = windowId;
}

void NOpenPanelQt::setCanChooseDirectories(bool canChooseDirectories) {
    choosesFolders_ = canChooseDirectories;
}

void NOpenPanelQt::setAllowsMultipleSelection(bool allowsMultipleSelection) {
    allowsMultipleSelection_ = allowsMultipleSelection;
}

NRef<NArray> NOpenPanelQt::runModal() {
    if (!qobject_cast<QApplication*>(QCoreApplication::instance())) return nullptr;
    QFileDialog dialog(qdFileDialogParent(settings_.parentWindow));
    qdConfigureFileDialog(dialog, settings_);
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    if (choosesFolders_) {
        dialog.setFileMode(QFileDialog::Directory);
        dialog.setOption(QFileDialog::ShowDirsOnly, true);
    } else {
        dialog.setFileMode(allowsMultipleSelection_ ? QFileDialog::ExistingFiles : QFileDialog::ExistingFile);
    }
    QStringList chosen;
    if (!qdRunFileDialog(dialog, &chosen)) return nullptr;
    NRef<NMutableArray> paths = NMutableArray::array();
    for (QString& path : chosen) {
        if (path.isEmpty()) continue;
        paths->addObject(NStringQt::stringWithQString(std::move(path)).get());
        if (!allowsMultipleSelection_) break;
    }
    return paths;
}
