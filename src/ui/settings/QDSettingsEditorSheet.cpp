#include "ui/settings/QDSettingsEditorSheet.h"

#include <QCloseEvent>
#include <QHBoxLayout>
#include <QPushButton>
#include <QVBoxLayout>

#include "foundation/core/NLog.h"
#include "foundation/qt/NLocalizeQt.h"
#include "ui/settings/QDSettingsEditorDelegates.h"
#include "ui/settings/QDSettingsEditorView.h"

namespace {

constexpr char kQDSettingsSheetTag[] = "SettingsSheet";
constexpr int kQDSettingsSheetButtonWidth = 128;
constexpr int kQDSettingsSheetMinimumHeight = 350;

}  // namespace

QDSettingsEditorSheet::QDSettingsEditorSheet(QDSettingsModel* settings, bool isNew, bool continueMode,
                                             QWidget* parent)
    : QDialog(parent, Qt::Sheet) {
    setModal(true);
    setWindowFlags(windowFlags() & ~Qt::WindowContextHelpButtonHint);
    setSizeGripEnabled(false);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setWindowFlags((windowFlags() | Qt::MSWindowsFixedSizeDialogHint) & ~Qt::WindowContextHelpButtonHint);
    setMinimumHeight(kQDSettingsSheetMinimumHeight);

    editorView_ = new QDSettingsEditorView(settings, isNew, this);
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    setWindowTitle(isNew ? nlocalizeQString("New connection", "[Qt] Server Settings - label")
                         : nlocalizeQString("Edit connection", "[Qt] Server Settings - label"));

    cancelButton_ =
        new QPushButton(nlocalizeQString("Cancel", "[Qt] Cancel button in server settings"), this);
    cancelButton_->setMinimumWidth(kQDSettingsSheetButtonWidth);
    cancelButton_->setDefault(false);
    cancelButton_->setAutoDefault(false);
    connect(cancelButton_, &QPushButton::clicked, this, &QDSettingsEditorSheet::cancelAction);

    saveButton_ = new QPushButton(
        continueMode
            ? nlocalizeQString("Save and continue", "[Qt] Save and Continue button in server settings")
            : nlocalizeQString("Save", "[Qt] Save button in server settings"),
        this);
    saveButton_->setMinimumWidth(kQDSettingsSheetButtonWidth);
    saveButton_->setDefault(true);
    connect(saveButton_, &QPushButton::clicked, this, &QDSettingsEditorSheet::saveAction);

    auto* buttonsWidget = new QWidget(this);
    buttonsWidget->setObjectName(QStringLiteral("buttonsWidget"));
    buttonsWidget->setStyleSheet(
        QStringLiteral("QWidget#buttonsWidget { border: none; border-top: 1px solid #dadada; }"));
    auto* buttons = new QHBoxLayout(buttonsWidget);
    buttons->addStretch();
    buttons->addWidget(saveButton_);
    buttons->addWidget(cancelButton_);

    auto* column = new QVBoxLayout();
    column->setSpacing(10);
    column->addWidget(editorView_);
    column->addWidget(buttonsWidget);
    layout->addWidget(editorView_->sectionTreeView(), 1);
    layout->addLayout(column);

    connect(editorView_, &QDSettingsEditorView::validityChanged, this,
            &QDSettingsEditorSheet::validityChanged);
    connect(editorView_, &QDSettingsEditorView::sizeChanged, this,
            &QDSettingsEditorSheet::editorViewSizeChangedSlot);
}

void QDSettingsEditorSheet::reloadEditor() {
    editorView_->reload();
}

void QDSettingsEditorSheet::cancelAction() {
    nlogAction(kQDSettingsSheetTag, this, "cancel.");
    done(0);
}

void QDSettingsEditorSheet::saveAction() {
    nlogAction(kQDSettingsSheetTag, this, "save.");
    editorView_->applyChosenGroups();
    done(1);
}

void QDSettingsEditorSheet::validityChanged(bool isValid) {
    nlog(kQDSettingsSheetTag, this, kNLogLevelDebug, "validity changed: %d.", isValid ? 1 : 0);
    saveButton_->setEnabled(isValid);
}

void QDSettingsEditorSheet::editorViewSizeChangedSlot() {
    adjustSize();
}

void QDSettingsEditorSheet::done(int code) {
    editorView_->forgetHighlightedComboBox();
    QDialog::done(code);
}

void QDSettingsEditorSheet::closeEvent(QCloseEvent* event) {
    nlogAction(kQDSettingsSheetTag, this, "close");
    editorView_->forgetHighlightedComboBox();
    event->accept();
    // QDialog's own close handling ends a modal run with 0.
    QDialog::closeEvent(event);
}
