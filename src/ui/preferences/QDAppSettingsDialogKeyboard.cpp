// The settings window's Keyboard page: one keyboard profile at a time (input mode, shortcut mappings
// with their ticks, modifier mappings), edited in the window's working copies. Nothing reaches the
// key mapper before the window's OK, which hands it the four profiles and saves it once; Cancel
// drops every edit, ticks included.
#include <QComboBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QStyledItemDelegate>
#include <QTableWidget>
#include <QVBoxLayout>

#include "app/QDPlatformHelper.h"
#include "foundation/containers/NArray.h"
#include "foundation/containers/NNumber.h"
#include "foundation/core/NLog.h"
#include "foundation/qt/NLocalizeQt.h"
#include "foundation/qt/NStringQt.h"
#include "keyboard/QDKeyMapper.h"
#include "keyboard/QDShortcutMapping.h"
#include "keyboard/qt/QDKeyMapEditor.h"
#include "keyboard/qt/QDModifierMappingDialog.h"
#include "ui/preferences/QDAppSettingsDialog.h"
#include "widgets/QDImageHelpers.h"

namespace {

constexpr char kQDKeyboardTag[] = "AppSettingsWindow";
constexpr char kQDKeyboardLabel[] = "[qt] App Settings Dialog - label";
constexpr char kQDKeyboardModeLabel[] = "[qt] App Settings - label";
constexpr char kQDKeyboardButton[] = "[qt] App Settings Dialog - button";
constexpr char kQDKeyboardComboText[] = "[qt] App Settings Dialog - combo box text";
constexpr int32_t kQDInputModeSmart = 0;
constexpr int32_t kQDInputModeRaw = 2;
#define kQDKeyboardParamMode NSTR("mode")

// Paints a cell without its focus frame.
class QDNoFocusItemDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override {
        QStyleOptionViewItem plain(option);
        plain.state &= ~QStyle::State_HasFocus;
        QStyledItemDelegate::paint(painter, plain, index);
    }
};

NRef<NString> keyboardKey(const QString& text) {
    return NStringQt::stringWithQString(QString(text));
}

NRef<NObject> keyboardMutableCopy(NObject* object) {
    return object ? object->mutableCopy() : NRef<NObject>();
}

}  // namespace

const QStringList& QDAppSettingsDialog::keyboardProfiles() {
    static const QStringList profiles = {QStringLiteral("macTARN"), QStringLiteral("macSS"),
                                         QStringLiteral("winTARN"), QStringLiteral("other")};
    return profiles;
}

NRef<NMutableDictionary> QDAppSettingsDialog::workingParams() const {
    NRef<NObject> params = profileParams_->objectForKey(keyboardKey(currentProfile_).get());
    return NRef<NMutableDictionary>(ncast<NMutableDictionary>(params.get()));
}

void QDAppSettingsDialog::buildKeyboardPage() {
    QWidget* page = addPage(nlocalizeQString("Keyboard", kQDKeyboardLabel), false);
    auto* column = static_cast<QVBoxLayout*>(page->layout());

    keyboardProfile_ = new QComboBox(page);
    keyboardProfile_->setObjectName(QStringLiteral("keyboardProfile"));
    const char* titles[] = {"Mac - TARN", "Mac - Screen Sharing", "Windows/Linux - TARN", "Other - VNC"};
    for (int i = 0; i < keyboardProfiles().size(); ++i)
        keyboardProfile_->addItem(nlocalizeQString(titles[i], kQDKeyboardComboText), keyboardProfiles()[i]);
    keyboardProfile_->setCurrentIndex(0);
    auto* comboRow = new QHBoxLayout();
    comboRow->setContentsMargins(0, 0, 0, 0);
    comboRow->setSpacing(0);
    comboRow->addStretch();
    comboRow->addWidget(keyboardProfile_);
    comboRow->addStretch();
    column->addLayout(comboRow);
    column->addSpacing(5);

    auto* modeRow = new QHBoxLayout();
    modeRow->addWidget(createRowLabel(rowLabelText("P.InputMode"), page, true), 0,
                       Qt::AlignRight | Qt::AlignTop);
    auto* radios = new QVBoxLayout();
    radios->setContentsMargins(0, 0, 0, 0);
    smartKeyboard_ =
        new QRadioButton(nlocalizeQString("Smart keyboard", "[qt] App Settings - radio button"), page);
    smartKeyboard_->setObjectName(QStringLiteral("smartKeyboard"));
    rawKeys_ = new QRadioButton(
        nlocalizeQString("Raw keys with all shortcuts", "[qt] App Settings - radio button"), page);
    rawKeys_->setObjectName(QStringLiteral("rawKeys"));
    radios->addWidget(smartKeyboard_);
    radios->addWidget(rawKeys_);
    modeRow->addLayout(radios);
    modeRow->addStretch();
    column->addLayout(modeRow);

    inputModeDescription_ = new QLabel(page);
    inputModeDescription_->setObjectName(QStringLiteral("inputModeDescription"));
    inputModeDescription_->setWordWrap(true);
    inputModeDescription_->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    inputModeDescription_->setFixedHeight(4 * inputModeDescription_->fontMetrics().lineSpacing());
    column->addWidget(inputModeDescription_);

    keyMappings_ = new QTableWidget(0, 3, page);
    keyMappings_->setObjectName(QStringLiteral("keyMappings"));
    keyMappings_->verticalHeader()->hide();
    keyMappings_->verticalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);
    keyMappings_->horizontalHeader()->setSectionResizeMode(1, QHeaderView::Stretch);
    keyMappings_->horizontalHeader()->setSectionResizeMode(2, QHeaderView::Stretch);
    keyMappings_->horizontalHeader()->setSectionResizeMode(0, QHeaderView::ResizeToContents);
    keyMappings_->horizontalHeader()->setSectionResizeMode(0, QHeaderView::Fixed);
    keyMappings_->horizontalHeader()->setHighlightSections(false);
    keyMappings_->setSelectionMode(QAbstractItemView::SingleSelection);
    keyMappings_->setSelectionBehavior(QAbstractItemView::SelectRows);
    keyMappings_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    keyMappings_->setShowGrid(false);
    keyMappings_->setDragDropMode(QAbstractItemView::NoDragDrop);
    keyMappings_->setItemDelegate(new QDNoFocusItemDelegate(keyMappings_));
    column->addWidget(keyMappings_, 1);

    auto* buttons = new QHBoxLayout();
    buttons->setContentsMargins(0, 0, 0, 0);
    buttons->setSpacing(0);
    addKeyMapping_ = qdPushButtonWithTitle(QStringLiteral("+"), page);
    addKeyMapping_->setObjectName(QStringLiteral("addKeyMapping"));
    removeKeyMapping_ = qdPushButtonWithTitle(QStringLiteral("-"), page);
    removeKeyMapping_->setObjectName(QStringLiteral("removeKeyMapping"));
    removeKeyMapping_->setEnabled(false);
    QPushButton* reset =
        qdPushButtonWithTitle(nlocalizeQString("Reset to defaults", kQDKeyboardButton), page);
    reset->setObjectName(QStringLiteral("resetKeyMappings"));
    reset->setFixedWidth(reset->fontMetrics().horizontalAdvance(reset->text()) + 16);
    QPushButton* modifiers =
        qdPushButtonWithTitle(nlocalizeQString("Modifier mappings", kQDKeyboardButton), page);
    modifiers->setObjectName(QStringLiteral("modifierMappings"));
    modifiers->setFixedWidth(modifiers->fontMetrics().horizontalAdvance(modifiers->text()) + 16);
    buttons->addWidget(addKeyMapping_);
    buttons->addWidget(removeKeyMapping_);
    buttons->addWidget(reset);
    buttons->addStretch();
    buttons->addWidget(modifiers);
    column->addLayout(buttons);

    connect(keyboardProfile_, QOverload<int>::of(&QComboBox::currentIndexChanged), this,
            &QDAppSettingsDialog::keyboardProfileChanged);
    connect(smartKeyboard_, &QRadioButton::toggled, this, &QDAppSettingsDialog::keyboardInputModeToggled);
    connect(rawKeys_, &QRadioButton::toggled, this, &QDAppSettingsDialog::keyboardInputModeToggled);
    connect(reset, &QPushButton::clicked, this, &QDAppSettingsDialog::resetToDefaultsButtonClicked);
    connect(modifiers, &QPushButton::clicked, this, &QDAppSettingsDialog::modifierMappingsButtonClicked);
    connect(addKeyMapping_, &QPushButton::clicked, this, &QDAppSettingsDialog::addKeyMappingButtonClicked);
    connect(removeKeyMapping_, &QPushButton::clicked, this,
            &QDAppSettingsDialog::removeKeyMappingButtonClicked);
    connect(keyMappings_, &QTableWidget::itemDoubleClicked, this,
            &QDAppSettingsDialog::mappingItemDoubleClicked);
    connect(keyMappings_, &QTableWidget::itemClicked, this, &QDAppSettingsDialog::mappingItemClicked);
    connect(keyMappings_->selectionModel(), &QItemSelectionModel::selectionChanged, this,
            &QDAppSettingsDialog::mappingsWidgetSelectionChanged);

    currentProfile_ = keyboardProfiles().first();
    selectKeyboardProfile(currentProfile_);
}

void QDAppSettingsDialog::selectKeyboardProfile(const QString& profile) {
    if (keyboardProfiles().contains(profile))
        currentProfile_ = profile;
    else
        nlog(kQDKeyboardTag, this, kNLogLevelDebug, "unsupported mapping profile [%s].",
             profile.toUtf8().constData());
    updateInputModeButtons();
    reloadKeyMappings();
    updateInputModeDescription();
}

void QDAppSettingsDialog::keyboardProfileChanged(int) {
    const QString profile = keyboardProfile_->currentData().toString();
    nlogAction(kQDKeyboardTag, this, "mapping profile [%s].", profile.toUtf8().constData());
    selectKeyboardProfile(profile);
}

void QDAppSettingsDialog::updateInputModeButtons() {
    NRef<NMutableDictionary> params = workingParams();
    NRef<NNumber> mode = params ? params->numberForKey(kQDKeyboardParamMode) : NRef<NNumber>();
    const int32_t value = mode ? mode->intValue() : kQDInputModeSmart;
    keyboardUpdating_ = true;
    if (value == kQDInputModeSmart) smartKeyboard_->setChecked(true);
    if (value == kQDInputModeRaw) rawKeys_->setChecked(true);
    keyboardUpdating_ = false;
    smartKeyboard_->setEnabled(currentProfile_ != QStringLiteral("macSS"));
}

void QDAppSettingsDialog::updateInputModeDescription() {
    NRef<NMutableDictionary> params = workingParams();
    NRef<NNumber> mode = params ? params->numberForKey(kQDKeyboardParamMode) : NRef<NNumber>();
    const int32_t value = mode ? mode->intValue() : kQDInputModeSmart;
    if (value == kQDInputModeSmart)
        inputModeDescription_->setText(nlocalizeQString(
            "Use your local keyboard layout and input source to type on the remote computer. The remote "
            "computer's keyboard layout and language settings are ignored. This option might not work in "
            "certain "
            "situations, for example, in VMware Workstation in TARN session.",
            kQDKeyboardModeLabel));
    else if (value == kQDInputModeRaw)
        inputModeDescription_->setText(
            nlocalizeQString("Sends the raw codes of the pressed keys that work depending on the remote "
                             "keyboard layout, and also "
                             "sends all system shortcuts to the remote computer.",
                             kQDKeyboardModeLabel));
    else
        inputModeDescription_->setText(QString());
}

void QDAppSettingsDialog::keyboardInputModeToggled(bool checked) {
    if (keyboardUpdating_) return;
    keyboardUpdating_ = true;
    if (checked) {
        if (NRef<NMutableDictionary> params = workingParams()) {
            const int32_t mode = sender() == rawKeys_ ? kQDInputModeRaw : kQDInputModeSmart;
            params->setObjectForKey(NNumber::numberWithInt(mode).get(), kQDKeyboardParamMode);
        }
        updateInputModeDescription();
    }
    keyboardUpdating_ = false;
}

void QDAppSettingsDialog::reloadKeyMappings() {
    keyMappings_->clear();
    keyMappings_->setHorizontalHeaderLabels(
        {QString(), nlocalizeQString("Local", "[qt] App Settings Dialog - column header"),
         nlocalizeQString("Remote", "[qt] App Settings Dialog - column header")});
    NRef<NArray> list = profileShortcuts_->arrayForKey(keyboardKey(currentProfile_).get());
    const int rows = list ? static_cast<int>(list->count()) : 0;
    keyMappings_->setRowCount(rows);
    for (int row = 0; row < rows; ++row) {
        auto* mapping = ncast<QDShortcutMapping>(list->objectAtIndexNoRetain(static_cast<uint64_t>(row)));
        auto* tick = new QTableWidgetItem();
        tick->setCheckState(mapping && mapping->isEnabled() ? Qt::Checked : Qt::Unchecked);
        keyMappings_->setItem(row, 0, tick);
        NRef<NString> local = mapping ? QDPlatformHelper::sourceShortcutText(mapping) : NRef<NString>();
        NRef<NString> remote = mapping ? QDPlatformHelper::targetShortcutText(mapping) : NRef<NString>();
        keyMappings_->setItem(
            row, 1, new QTableWidgetItem(local ? NStringQt::toQString(local.get()) : QStringLiteral("???")));
        keyMappings_->setItem(
            row, 2,
            new QTableWidgetItem(remote ? NStringQt::toQString(remote.get()) : QStringLiteral("???")));
    }
    removeKeyMapping_->setEnabled(keyMappings_->selectionModel()->hasSelection());
}

void QDAppSettingsDialog::mappingItemClicked(QTableWidgetItem* item) {
    if (!item || item->column() != 0) return;
    NRef<NArray> list = profileShortcuts_->arrayForKey(keyboardKey(currentProfile_).get());
    if (!list || item->row() < 0 || static_cast<uint64_t>(item->row()) >= list->count()) return;
    if (auto* mapping =
            ncast<QDShortcutMapping>(list->objectAtIndexNoRetain(static_cast<uint64_t>(item->row()))))
        mapping->setEnabled(item->checkState() == Qt::Checked);
}

void QDAppSettingsDialog::mappingItemDoubleClicked(QTableWidgetItem* item) {
    if (item && item->row() >= 0 && item->row() < keyMappings_->rowCount()) editKeyMapping(item->row());
}

void QDAppSettingsDialog::addKeyMappingButtonClicked() {
    editKeyMapping(-1);
}

void QDAppSettingsDialog::removeKeyMappingButtonClicked() {
    const QList<QTableWidgetItem*> selected = keyMappings_->selectedItems();
    if (selected.isEmpty()) return;
    auto* list =
        ncast<NMutableArray>(profileShortcuts_->objectForKeyNoRetain(keyboardKey(currentProfile_).get()));
    const int row = selected.first()->row();
    if (list && row >= 0 && static_cast<uint64_t>(row) < list->count())
        list->removeObjectAtIndex(static_cast<uint64_t>(row));
    reloadKeyMappings();
}

void QDAppSettingsDialog::mappingsWidgetSelectionChanged(const QItemSelection&, const QItemSelection&) {
    removeKeyMapping_->setEnabled(!keyMappings_->selectionModel()->selectedRows().isEmpty());
}

void QDAppSettingsDialog::editKeyMapping(int row) {
    NRef<NMutableDictionary> options = NMutableDictionary::dictionary();
    auto flag = [&](const char* key, bool value) {
        options->setObjectForKey(NNumber::numberWithBool(value).get(),
                                 NString::stringWithUTF8String(key).get());
    };
    if (currentProfile_ == QStringLiteral("macTARN")) {
        flag(kKeyMapEditorKeyMacServer, true);
        flag(kKeyMapEditorKeyTarn, true);
    } else if (currentProfile_ == QStringLiteral("macSS")) {
        flag(kKeyMapEditorKeyMacServer, true);
        flag(kKeyMapEditorKeyTarn, false);
    } else if (currentProfile_ == QStringLiteral("winTARN")) {
        flag(kKeyMapEditorKeyWinServer, true);
        flag(kKeyMapEditorKeyTarn, true);
    } else {
        flag(kKeyMapEditorKeyMacServer, true);
        flag(kKeyMapEditorKeyWinServer, true);
    }
    auto* list =
        ncast<NMutableArray>(profileShortcuts_->objectForKeyNoRetain(keyboardKey(currentProfile_).get()));
    if (!list) return;
    if (row >= 0 && static_cast<uint64_t>(row) < list->count())
        options->setObjectForKey(list->objectAtIndexNoRetain(static_cast<uint64_t>(row)),
                                 NString::stringWithUTF8String(kKeyMapEditorKeyMapping).get());
    auto* editor = new QDKeyMapEditor(options.get(), this);
    if (editor->exec() == QDialog::Accepted) {
        nlog(kQDKeyboardTag, this, kNLogLevelDebug, "key map editor: accepted.");
        NRef<QDShortcutMapping> mapping = editor->result();
        if (mapping) {
            if (row < 0 || static_cast<uint64_t>(row) >= list->count())
                list->addObject(mapping.get());
            else
                list->replaceObjectAtIndexWithObject(static_cast<uint64_t>(row), mapping.get());
        }
        reloadKeyMappings();
    } else {
        nlog(kQDKeyboardTag, this, kNLogLevelDebug, "key map editor: declined.");
    }
    editor->deleteLater();
}

void QDAppSettingsDialog::resetToDefaultsButtonClicked() {
    if (keyboardUpdating_) return;
    keyboardUpdating_ = true;
    nlogAction(kQDKeyboardTag, this, "reset mappings [%s].", currentProfile_.toUtf8().constData());
    NRef<QDKeyMapper> mapper = QDKeyMapper::shared();
    NRef<NString> profile = keyboardKey(currentProfile_);
    if (mapper) {
        auto* params = ncast<NMutableDictionary>(profileParams_.get());
        auto* modifiers = ncast<NMutableDictionary>(profileModifiers_.get());
        auto* shortcuts = ncast<NMutableDictionary>(profileShortcuts_.get());
        NRef<NMutableDictionary> defaultParams = mapper->defaultParamsForProfile(profile.get());
        NRef<NMutableDictionary> defaultModifiers = mapper->defaultModifiersForProfile(profile.get());
        NRef<NMutableArray> defaultShortcuts = mapper->defaultShortcutsForProfile(profile.get());
        NRef<NObject> paramsCopy = keyboardMutableCopy(defaultParams.get());
        NRef<NObject> modifiersCopy = keyboardMutableCopy(defaultModifiers.get());
        NRef<NMutableArray> list = NMutableArray::array();
        for (uint64_t i = 0; defaultShortcuts && i < defaultShortcuts->count(); ++i) {
            NRef<NObject> copy = defaultShortcuts->objectAtIndexNoRetain(i)->copy();
            if (copy) list->addObject(copy.get());
        }
        if (params && paramsCopy) params->setObjectForKey(paramsCopy.get(), profile.get());
        if (modifiers && modifiersCopy) modifiers->setObjectForKey(modifiersCopy.get(), profile.get());
        if (shortcuts) shortcuts->setObjectForKey(list.get(), profile.get());
    }
    updateInputModeButtons();
    reloadKeyMappings();
    updateInputModeDescription();
    keyboardUpdating_ = false;
}

void QDAppSettingsDialog::modifierMappingsButtonClicked() {
    if (keyboardUpdating_) return;
    keyboardUpdating_ = true;
    NRef<NString> profile = keyboardKey(currentProfile_);
    NRef<NMutableDictionary> options = NMutableDictionary::dictionary();
    const bool mac =
        currentProfile_ == QStringLiteral("macTARN") || currentProfile_ == QStringLiteral("macSS");
    options->setObjectForKey(NNumber::numberWithBool(mac).get(),
                             NString::stringWithUTF8String(kModifierMappingKeyIsMacServer).get());
    NRef<NObject> current = profileModifiers_->objectForKey(profile.get());
    if (current)
        options->setObjectForKey(current.get(),
                                 NString::stringWithUTF8String(kModifierMappingKeyOriginalMapping).get());
    auto* dialog = new QDModifierMappingDialog(options.get(), this);
    if (dialog->exec() == QDialog::Accepted) {
        NRef<NMutableDictionary> result = dialog->result();
        if (auto* modifiers = ncast<NMutableDictionary>(profileModifiers_.get()); modifiers && result)
            modifiers->setObjectForKey(result.get(), profile.get());
    }
    dialog->deleteLater();
    keyboardUpdating_ = false;
}

void QDAppSettingsDialog::applyKeyboardProfile(const QString& name) {
    NRef<QDKeyMapper> mapper = QDKeyMapper::shared();
    if (!mapper) return;
    NRef<NString> profile = keyboardKey(name);
    NRef<NDictionary> params = profileParams_->dictionaryForKey(profile.get());
    NRef<NNumber> mode = params ? params->numberForKey(kQDKeyboardParamMode) : NRef<NNumber>();
    NRef<NDictionary> modifiers = profileModifiers_->dictionaryForKey(profile.get());
    NRef<NArray> shortcuts = profileShortcuts_->arrayForKey(profile.get());
    if (params) mapper->setParamsForProfile(profile.get(), params.get(), false);
    mapper->setModeForProfile(profile.get(), mode ? mode->intValue() : kQDInputModeSmart, false);
    if (modifiers) mapper->setModifiersForProfile(profile.get(), modifiers.get(), false);
    if (shortcuts) mapper->setShortcutsForProfile(profile.get(), shortcuts.get(), false);
}

void QDAppSettingsDialog::applyKeyboardSettings() {
    NRef<QDKeyMapper> mapper = QDKeyMapper::shared();
    if (!mapper) return;
    for (const QString& profile : keyboardProfiles()) applyKeyboardProfile(profile);
    mapper->saveProfiles();
}
