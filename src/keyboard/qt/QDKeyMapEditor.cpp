#include "keyboard/qt/QDKeyMapEditor.h"

#include <QComboBox>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QVBoxLayout>

#include "foundation/containers/NNumber.h"
#include "foundation/core/NLog.h"
#include "foundation/qt/NStringQt.h"
#include "keyboard/QDKeymap.h"
#include "keyboard/QDKeysyms.h"
#include "keyboard/RFBKeymapStrings.h"
#include "platform/keyboard/NKeyboardHook.h"

const char kKeyMapEditorKeyMacServer[] = "KEYMAP_KEY_MAC_SERVER";
const char kKeyMapEditorKeyWinServer[] = "KEYMAP_KEY_WIN_SERVER";
const char kKeyMapEditorKeyTarn[] = "KEYMAP_KEY_TARN";
const char kKeyMapEditorKeyMapping[] = "KEYMAP_KEY_MAPPING";

namespace {

constexpr char kQDKeyMapEditorTag[] = "KeyMapEditor";

bool qdkeyMapEditorFlag(NDictionary* options, const char* key) {
    if (!options) return false;
    NRef<NNumber> value = ncast<NNumber>(options->objectForKey(NString::stringWithUTF8String(key).get()));
    return value && value->boolValue();
}

void qdkeyMapEditorAddKeys(NMutableArray* keys, std::initializer_list<uint16_t> keysyms) {
    for (uint16_t keysym : keysyms) keys->addObject(NNumber::numberWithInt(keysym).get());
}

void qdkeyMapEditorAddRange(NMutableArray* keys, uint16_t first, uint16_t last) {
    for (uint32_t keysym = first; keysym <= last; ++keysym)
        keys->addObject(NNumber::numberWithInt(keysym).get());
}

// The modifier bits of the four buttons, the fourth of the target depending on the remote platform.
constexpr uint16_t kQDKeyMapEditorButtonBits[4] = {kQDModifierShift, kQDModifierCtrl, kQDModifierAlt,
                                                   kQDModifierWin};

// Sets the guard for the duration of one slot.
class QDKeyMapEditorGuard {
public:
    explicit QDKeyMapEditorGuard(bool& flag) : flag_(flag) { flag_ = true; }
    ~QDKeyMapEditorGuard() { flag_ = false; }
    QDKeyMapEditorGuard(const QDKeyMapEditorGuard&) = delete;
    QDKeyMapEditorGuard& operator=(const QDKeyMapEditorGuard&) = delete;

private:
    bool& flag_;
};

}  // namespace

QDKeyMapEditor::QDKeyMapEditor(NDictionary* options, QWidget* parent)
    : QDialog(parent), fromKeys_(NMutableArray::array()), toKeys_(NMutableArray::array()) {
    isMacServer_ = qdkeyMapEditorFlag(options, kKeyMapEditorKeyMacServer);
    isWinServer_ = qdkeyMapEditorFlag(options, kKeyMapEditorKeyWinServer);
    const bool tarn = qdkeyMapEditorFlag(options, kKeyMapEditorKeyTarn);
    if (options)
        initialMapping_ = ncast<QDShortcutMapping>(
            options->objectForKey(NString::stringWithUTF8String(kKeyMapEditorKeyMapping).get()));
    if (!initialMapping_) editedMapping_ = nnew<QDShortcutMapping>(0, 0, 0, 0, true);

    NRef<NMutableArray> macKeys = NMutableArray::array();
    qdkeyMapEditorAddKeys(macKeys.get(), {kXK_Help, kXK_Clear});
    if (tarn)
        qdkeyMapEditorAddKeys(
            macKeys.get(), {kQDKeyBrightnessDown, kQDKeyBrightnessUp, kQDKeyMissionControl, kQDKeyLaunchpad});
    NRef<NMutableArray> windowsKeys = NMutableArray::array();
    qdkeyMapEditorAddKeys(windowsKeys.get(),
                          {kXK_Insert, kXK_Menu, kXK_Num_Lock, kXK_Scroll_Lock, kXK_Print, kXK_Break});
    fromKeys_->addObjectsFromArray(windowsKeys.get());
    qdkeyMapEditorAddRange(fromKeys_.get(), kXK_F1, kXK_F12);
    if (isMacServer_) toKeys_->addObjectsFromArray(macKeys.get());
    if (isWinServer_) toKeys_->addObjectsFromArray(windowsKeys.get());
    qdkeyMapEditorAddRange(toKeys_.get(), kXK_F1, kXK_F12);
    if (isMacServer_) qdkeyMapEditorAddRange(toKeys_.get(), kXK_F13, kXK_F19);

    setModal(true);
    setWindowTitle(tr("Keymap editor", "[qt] Keymap editor - title"));
    setWindowFlags(windowFlags() & ~Qt::WindowContextHelpButtonHint);
    setMinimumSize(300, 150);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(20, 10, 20, 10);
    const QString notSet = tr("Not set", "[qt] Keymap editor - label");
    const int buttonWidth = QFontMetrics(QPushButton().font()).horizontalAdvance("Shift") + 10;
    auto makeRow = [&](const QString& title, QLabel** label) {
        auto* row = new QHBoxLayout();
        row->addWidget(new QLabel(title, this));
        *label = new QLabel(notSet, this);
        row->addWidget(*label);
        row->addStretch();
        layout->addLayout(row);
    };
    auto makeKeys = [&](QPushButton** buttons, const char* fourth, QComboBox** box, bool target) {
        auto* row = new QHBoxLayout();
        auto* group = new QHBoxLayout();
        group->setSpacing(0);
        const char* captions[4] = {"Shift", "Ctrl", "Alt", fourth};
        for (int i = 0; i < 4; ++i) {
            buttons[i] = new QPushButton(QString::fromLatin1(captions[i]), this);
            buttons[i]->setCheckable(true);
            buttons[i]->setFocusPolicy(Qt::NoFocus);
            buttons[i]->setFixedWidth(buttonWidth);
            group->addWidget(buttons[i]);
            connect(
                buttons[i], &QPushButton::toggled, this,
                target ? &QDKeyMapEditor::toModifiersActionSlot : &QDKeyMapEditor::fromModifiersActionSlot);
        }
        row->addLayout(group);
        *box = new QComboBox(this);
        (*box)->setEditable(true);
        (*box)->lineEdit()->setAlignment(Qt::AlignCenter);
        (*box)->installEventFilter(this);
        row->addWidget(*box, 1);
        row->addStretch();
        layout->addLayout(row);
        connect(*box, QOverload<int>::of(&QComboBox::currentIndexChanged), this,
                &QDKeyMapEditor::comboBoxIndexChangedSlot);
    };
    makeRow(tr("From:", "[qt] Keymap editor - label"), &fromLabel_);
    makeKeys(fromButtons_, "Win", &fromComboBox_, false);
    makeRow(tr("To:", "[qt] Keymap editor - label"), &toLabel_);
    makeKeys(toButtons_, isWinServer_ ? "Win" : "Cmd", &toComboBox_, true);
    layout->addStretch();
    auto* buttons = new QHBoxLayout();
    revertButton_ = new QPushButton(tr("Revert", "[qt] Keymap Editor - button"), this);
    okButton_ = new QPushButton(tr("OK"), this);
    auto* cancel = new QPushButton(tr("Cancel"), this);
    buttons->addWidget(revertButton_);
    buttons->addStretch();
    buttons->addWidget(okButton_);
    buttons->addWidget(cancel);
    layout->addLayout(buttons);
    revertButton_->setEnabled(initialMapping_ != nullptr);
    connect(revertButton_, &QPushButton::clicked, this, &QDKeyMapEditor::resetButtonActionSlot);
    connect(okButton_, &QPushButton::clicked, this, &QDialog::accept);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);

    {
        QDKeyMapEditorGuard guard(updating_);
        auto fill = [&](QComboBox* box, NArray* keys) {
            for (uint64_t i = 0; i < keys->count(); ++i) {
                uint16_t keysym =
                    static_cast<uint16_t>(ncast<NNumber>(keys->objectAtIndexNoRetain(i))->intValue());
                box->addItem(keyName(keysym), keysym);
                box->setItemData(box->count() - 1, Qt::AlignCenter, Qt::TextAlignmentRole);
            }
            box->setCurrentIndex(-1);
        };
        fill(fromComboBox_, fromKeys_.get());
        fill(toComboBox_, toKeys_.get());
    }
    if (initialMapping_) {
        QDKeyMapEditorGuard guard(updating_);
        loadInitialMapping();
    }
    update();
    adjustSize();
}

NRef<QDShortcutMapping> QDKeyMapEditor::result() {
    return editedMapping_;
}

QString QDKeyMapEditor::keyName(uint16_t keysym) const {
    NRef<RFBKeymapStrings> names = RFBKeymapStrings::shared();
    if (names) return NStringQt::toQString(names->nameForKeyCode(keysym).get());
    return QString("Unknown (%1)").arg(keysym);
}

QString QDKeyMapEditor::shortcutText(uint16_t modifiers, uint16_t keysym) const {
    if (!keysym) return QString();
    QString text;
    if (modifiers & kQDModifierCtrl) text += "Ctrl+";
    if (modifiers & kQDModifierShift) text += "Shift+";
    if (modifiers & kQDModifierAlt) text += "Alt+";
    if (modifiers & kQDModifierWin) text += "Win+";
    if (modifiers & kQDModifierCmd) text += "Cmd+";
    return text + keyName(keysym);
}

uint16_t QDKeyMapEditor::modifiersOf(QPushButton* const* buttons, bool target) const {
    uint16_t modifiers = 0;
    for (int i = 0; i < 4; ++i) {
        if (!buttons[i]->isChecked()) continue;
        modifiers |= (i == 3 && target && !isWinServer_) ? kQDModifierCmd : kQDKeyMapEditorButtonBits[i];
    }
    return modifiers;
}

void QDKeyMapEditor::checkButtons(QPushButton* const* buttons, uint16_t modifiers, bool target) {
    for (int i = 0; i < 4; ++i) {
        uint16_t bit = (i == 3 && target && !isWinServer_) ? kQDModifierCmd : kQDKeyMapEditorButtonBits[i];
        buttons[i]->setChecked((modifiers & bit) != 0);
    }
}

void QDKeyMapEditor::loadInitialMapping() {
    editedMapping_ = NRef<QDShortcutMapping>(ncast<QDShortcutMapping>(initialMapping_->copy().get()));
    checkButtons(fromButtons_, editedMapping_->fromModifiers(), false);
    checkButtons(toButtons_, editedMapping_->toModifiers(), true);
    fromComboBox_->setEditText(keyName(editedMapping_->fromXKeysym()));
    toComboBox_->setEditText(keyName(editedMapping_->toXKeysym()));
}

void QDKeyMapEditor::update() {
    if (!fromComboBox_->currentText().isEmpty()) {
        QString text = shortcutText(editedMapping_->fromModifiers(), editedMapping_->fromXKeysym());
        fromLabel_->setText(text.isEmpty() ? QString("???") : text);
    }
    if (!toComboBox_->currentText().isEmpty()) {
        QString text = shortcutText(editedMapping_->toModifiers(), editedMapping_->toXKeysym());
        toLabel_->setText(text.isEmpty() ? QString("???") : text);
    }
    okButton_->setEnabled(!fromComboBox_->currentText().isEmpty() && !toComboBox_->currentText().isEmpty() &&
                          editedMapping_->fromModifiers() != 0);
}

void QDKeyMapEditor::resetButtonActionSlot() {
    if (updating_) return;
    QDKeyMapEditorGuard guard(updating_);
    nlog(kQDKeyMapEditorTag, nullptr, kNLogLevelDebug, "reset.");
    if (initialMapping_) {
        loadInitialMapping();
    } else {
        editedMapping_->setFromModifiers(0);
        editedMapping_->setToModifiers(0);
        editedMapping_->setFromXKeysym(0);
        editedMapping_->setToXKeysym(0);
        checkButtons(fromButtons_, 0, false);
        checkButtons(toButtons_, 0, true);
        fromComboBox_->setEditText(QString());
        toComboBox_->setEditText(QString());
    }
    update();
}

void QDKeyMapEditor::fromModifiersActionSlot(bool) {
    if (updating_) return;
    QDKeyMapEditorGuard guard(updating_);
    editedMapping_->setFromModifiers(modifiersOf(fromButtons_, false));
    update();
}

void QDKeyMapEditor::toModifiersActionSlot(bool) {
    if (updating_) return;
    QDKeyMapEditorGuard guard(updating_);
    editedMapping_->setToModifiers(modifiersOf(toButtons_, true));
    update();
}

void QDKeyMapEditor::comboBoxIndexChangedSlot(int) {
    if (updating_) return;
    QDKeyMapEditorGuard guard(updating_);
    auto* box = qobject_cast<QComboBox*>(sender());
    if (!box || box->currentIndex() < 0) return;
    uint16_t keysym = static_cast<uint16_t>(box->currentData().toInt());
    if (box->currentText() == keyName(keysym)) {
        if (box == fromComboBox_)
            editedMapping_->setFromXKeysym(keysym);
        else
            editedMapping_->setToXKeysym(keysym);
    }
    update();
}

uint16_t QDKeyMapEditor::keysymForKeyEvent(QKeyEvent* event) {
    const quint32 native = event->nativeVirtualKey();
    // On X11 the native key is already a keysym; elsewhere it is a Windows virtual key.
    if (QGuiApplication::platformName() == "xcb") {
        if (native == 0 || native > 0xFFFF || native == kXK_Super_L || native == kXK_Super_R) return 0;
        return static_cast<uint16_t>(native);
    }
    if (native == kNVKLWin || native == kNVKRWin || native > 0xFFFF) return 0;
    uint16_t keysym = 0;
    if (!QDKeymap::keysymForVirtualKey(static_cast<uint16_t>(native), &keysym).isOK()) return 0;
    return keysym;
}

bool QDKeyMapEditor::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() != QEvent::KeyPress || (watched != fromComboBox_ && watched != toComboBox_))
        return QDialog::eventFilter(watched, event);
    auto* key = static_cast<QKeyEvent*>(event);
    uint16_t keysym = keysymForKeyEvent(key);
    if (!keysym) {
        nlog(kQDKeyMapEditorTag, nullptr, kNLogLevelDebug, "bad vk code [%u].",
             static_cast<unsigned>(key->nativeVirtualKey()));
        return true;
    }
    auto* box = static_cast<QComboBox*>(watched);
    {
        QDKeyMapEditorGuard guard(updating_);
        if (box == fromComboBox_)
            editedMapping_->setFromXKeysym(keysym);
        else
            editedMapping_->setToXKeysym(keysym);
        box->setEditText(keyName(keysym));
        update();
    }
    return true;
}
