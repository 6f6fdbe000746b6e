#include "widgets/NSavePanelQt.h"

#include <QApplication>
#include <QFileDialog>

#include "foundation/containers/NURL.h"
#include "foundation/qt/NStringQt.h"

NObject* NSavePanelQt::create() {
    return new NSavePanelQt;
}

void* NSavePanelQt::cast(const char* token) {
    N_CAST_AS(NSavePanelQt)
    return NSavePanel::cast(token);
}

void NSavePanelQt::setTitle(NString* title) {
    settings_.title = NStringQt::toQString(title);
}

void NSavePanelQt::setDirectory(NString* path) {
    settings_.directory = NStringQt::toQString(path);
}

void NSavePanelQt::setFileName(NString* name, NString* extension) {
    settings_.setFileName(name, extension);
    extension_ = extension ? NStringQt::toQString(extension) : QString();
}

void NSavePanelQt::setFileTypes(NArray* descriptions, NArray* extensions) {
    settings_.setFileTypes(descriptions, extensions);
}

void NSavePanelQt::setOptions(NDictionary* options) {
    settings_.setOptions(options);
}

void NSavePanelQt::setParentWindow(uint64_t windowId) {
    settings_.parentWindow = windowId;
}

NRef<NURL> NSavePanelQt::runModal() {
    if (!qobject_cast<QApplication*>(QCoreApplication::instance())) return nullptr;
    QFileDialog dialog(qdFileDialogParent(settings_.parentWindow));
    qdConfigureFileDialog(dialog, settings_);
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setFileMode(QFileDialog::AnyFile);
    if (!extension_.isEmpty()) dialog.setDefaultSuffix(extension_);
    QStringList chosen;
    if (!qdRunFileDialog(dialog, &chosen) || chosen.isEmpty() || chosen.first().isEmpty()) return nullptr;
    QString path = chosen.first();
    return NURL::URLWithComponents(NSTR("file"), NSTR(""), nullptr,
                                   NStringQt::stringWithQString(std::move(path)).get(), nullptr, nullptr,
                                   nullptr);
}
