// The key-mapping editor: the modal dialog in which the user defines one shortcut mapping of a
// keyboard profile, a source shortcut pressed on this computer (at least one modifier and a key)
// and the target shortcut sent to the remote computer instead. Keys are chosen from a list or by
// pressing them in one of the two combo boxes. Log tag "KeyMapEditor".
//
// Options (all optional): "KEYMAP_KEY_MAC_SERVER" and "KEYMAP_KEY_WIN_SERVER" (NNumber bool: which
// keys are offered as targets, and whether the fourth target modifier is Win or Cmd),
// "KEYMAP_KEY_TARN" (the profile is the own protocol's: four special Mac keys more) and
// "KEYMAP_KEY_MAPPING" (the QDShortcutMapping to edit, left untouched). `result`, read after
// acceptance, is the edited copy.
//
// A modal Qt dialog on the GUI thread.
#pragma once

#include <QDialog>
#include <QPushButton>

#include "foundation/containers/NArray.h"
#include "foundation/containers/NDictionary.h"
#include "keyboard/QDShortcutMapping.h"

class QComboBox;
class QLabel;
class QKeyEvent;

extern const char kKeyMapEditorKeyMacServer[];
extern const char kKeyMapEditorKeyWinServer[];
extern const char kKeyMapEditorKeyTarn[];
extern const char kKeyMapEditorKeyMapping[];

class QDKeyMapEditor : public QDialog {
    Q_OBJECT
public:
    QDKeyMapEditor(NDictionary* options, QWidget* parent = nullptr);

    // The edited mapping, retained.
    NRef<QDShortcutMapping> result();

    // The keysym a key press in a combo box stands for, or 0 (no keysym, or a Windows key).
    static uint16_t keysymForKeyEvent(QKeyEvent* event);

    // The widgets, for tests and tools.
    QComboBox* fromComboBox() const { return fromComboBox_; }
    QComboBox* toComboBox() const { return toComboBox_; }
    QLabel* fromLabel() const { return fromLabel_; }
    QLabel* toLabel() const { return toLabel_; }
    QPushButton* okButton() const { return okButton_; }
    QPushButton* revertButton() const { return revertButton_; }
    // Shift, Ctrl, Alt, Win of the source; Shift, Ctrl, Alt, Win or Cmd of the target.
    QPushButton* fromButton(int index) const { return fromButtons_[index]; }
    QPushButton* toButton(int index) const { return toButtons_[index]; }

    bool eventFilter(QObject* watched, QEvent* event) override;

protected slots:
    void resetButtonActionSlot();
    void fromModifiersActionSlot(bool checked);
    void toModifiersActionSlot(bool checked);
    void comboBoxIndexChangedSlot(int index);

private:
    void loadInitialMapping();
    void update();
    uint16_t modifiersOf(QPushButton* const* buttons, bool target) const;
    void checkButtons(QPushButton* const* buttons, uint16_t modifiers, bool target);
    QString shortcutText(uint16_t modifiers, uint16_t keysym) const;
    QString keyName(uint16_t keysym) const;

    NRef<QDShortcutMapping> initialMapping_;
    NRef<QDShortcutMapping> editedMapping_;
    bool isMacServer_ = false;
    bool isWinServer_ = false;
    NRef<NMutableArray> fromKeys_;
    NRef<NMutableArray> toKeys_;
    bool updating_ = false;
    QComboBox* fromComboBox_ = nullptr;
    QComboBox* toComboBox_ = nullptr;
    QLabel* fromLabel_ = nullptr;
    QLabel* toLabel_ = nullptr;
    QPushButton* okButton_ = nullptr;
    QPushButton* revertButton_ = nullptr;
    QPushButton* fromButtons_[4] = {};
    QPushButton* toButtons_[4] = {};
};
