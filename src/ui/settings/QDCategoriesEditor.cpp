#include "ui/settings/QDCategoriesEditor.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

#include "foundation/qt/NLocalizeQt.h"
#include "foundation/qt/NStringQt.h"

QDCategoriesEditor::QDCategoriesEditor(const QStringList& selected, const QStringList& all, QWidget* parent)
    : QDialog(parent) {
    setModal(true);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setSizeGripEnabled(false);
    setWindowFlags((windowFlags() | Qt::MSWindowsFixedSizeDialogHint) & ~Qt::WindowContextHelpButtonHint);
    setWindowTitle(nlocalizeQString("Edit groups", "[Qt] Categories editor dialog - title"));

    okButton_ = new QPushButton(nlocalizeQString("OK", ""), this);
    cancelButton_ = new QPushButton(nlocalizeQString("Cancel", ""), this);
    for (QPushButton* button : {okButton_, cancelButton_}) {
        button->setDefault(false);
        button->setAutoDefault(false);
    }
    connect(okButton_, &QPushButton::clicked, this, &QDialog::accept);
    connect(cancelButton_, &QPushButton::clicked, this, &QDialog::reject);

    groupList_ = new QTableWidget(0, 1, this);
    groupList_->horizontalHeader()->setSectionResizeMode(QHeaderView::Stretch);
    groupList_->verticalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);
    groupList_->horizontalHeader()->hide();
    groupList_->verticalHeader()->hide();
    groupList_->setSelectionMode(QAbstractItemView::SingleSelection);
    groupList_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    for (const QString& name : all) addRow(name, selected.contains(name, Qt::CaseSensitive));

    nameField_ = new QLineEdit(this);
    nameField_->setPlaceholderText(nlocalizeQString("Group name", "[Qt] Group editor - placeholder"));
    connect(nameField_, &QLineEdit::textChanged, this,
            &QDCategoriesEditor::newCategoryLineEditTextChangedSlot);

    auto* groupsLabel = new QLabel(nlocalizeQString("Groups:", "[Qt] Group editor- label"), this);
    auto* newLabel = new QLabel(nlocalizeQString("Add new group:", "[Qt] Group editor - label"), this);
    addButton_ = new QPushButton(nlocalizeQString("Add", "[Qt] Group editor - label"), this);
    addButton_->setEnabled(false);
    addButton_->setAutoDefault(false);
    connect(addButton_, &QPushButton::clicked, this, &QDCategoriesEditor::addButtonClickedSlot);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(groupsLabel);
    layout->addWidget(groupList_, 1);
    layout->addWidget(newLabel);
    auto* addRowLayout = new QHBoxLayout();
    addRowLayout->addWidget(nameField_, 1);
    addRowLayout->addWidget(addButton_);
    layout->addLayout(addRowLayout);
    auto* buttons = new QHBoxLayout();
    buttons->addStretch();
    buttons->addWidget(okButton_);
    buttons->addWidget(cancelButton_);
    layout->addLayout(buttons);

    groupList_->setFocus();
    groupList_->installEventFilter(this);
    nameField_->installEventFilter(this);
}

void QDCategoriesEditor::addRow(const QString& name, bool checked) {
    const int row = groupList_->rowCount();
    groupList_->insertRow(row);
    auto* item = new QTableWidgetItem(name);
    item->setFlags((item->flags() | Qt::ItemIsUserCheckable) & ~Qt::ItemIsEditable);
    item->setCheckState(checked ? Qt::Checked : Qt::Unchecked);
    groupList_->setItem(row, 0, item);
    knownNames_.append(name.toLower());
}

void QDCategoriesEditor::newCategoryLineEditTextChangedSlot(const QString& text) {
    const QString name = text.trimmed();
    addButton_->setEnabled(!name.isEmpty() && !knownNames_.contains(name.toLower()));
}

void QDCategoriesEditor::addButtonClickedSlot() {
    const QString name = nameField_->text().trimmed();
    // The button is enabled only for a new name; a click that still slips through adds nothing.
    if (name.isEmpty() || knownNames_.contains(name.toLower())) return;
    addRow(name, true);
    groupList_->scrollToBottom();
    nameField_->clear();
}

bool QDCategoriesEditor::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        const bool enter = key == Qt::Key_Return || key == Qt::Key_Enter;
        if (watched == groupList_) {
            if (enter) {
                accept();
                return true;
            }
            if (key == Qt::Key_Tab) {
                event->ignore();
                focusNextChild();
                return true;
            }
        } else if (watched == nameField_ && enter && nameField_->text().isEmpty()) {
            accept();
            return true;
        }
    }
    return QDialog::eventFilter(watched, event);
}

NRef<NMutableArray> QDCategoriesEditor::checkedGroups() const {
    NRef<NMutableArray> names = NMutableArray::array();
    QStringList taken;
    for (int row = 0; row < groupList_->rowCount(); ++row) {
        QTableWidgetItem* item = groupList_->item(row, 0);
        if (!item || item->checkState() != Qt::Checked) continue;
        const QString name = item->text().trimmed();
        if (name.isEmpty() || taken.contains(name, Qt::CaseSensitive)) continue;
        taken.append(name);
        names->addObject(NStringQt::stringWithQString(QString(name)).get());
    }
    return names;
}
