// The modifier mappings dialog: for one keyboard profile, which remote modifier the left and the right
// Win, Alt, Ctrl and Shift keys of this computer produce, or "None" ("modifier_null"), which keeps the
// key and its shortcuts on this computer (the keyboard manager treats it as a local modifier).
//
// Options: "kModifierMappingKeyIsMacServer" (NNumber bool: the first target is Cmd, and the Win keys
// default to it) and "kModifierMappingKeyOriginalMapping" (NDictionary of side names to target names).
// `result`, read after acceptance, holds only the choices that differ from the key itself.
//
// A modal Qt dialog on the GUI thread.
#pragma once

#include <QDialog>
#include <QMap>

#include "foundation/containers/NArray.h"
#include "foundation/containers/NDictionary.h"

class QComboBox;
class NString;

extern const char kModifierMappingKeyIsMacServer[];
extern const char kModifierMappingKeyOriginalMapping[];

class QDModifierMappingDialog : public QDialog {
public:
    QDModifierMappingDialog(NDictionary* options, QWidget* parent = nullptr);

    // The side name of a base modifier name: the base itself (left) or with "_right".
    static NRef<NString> sideKey(NString* base, bool right);
    // A new dictionary of the current choices.
    NRef<NMutableDictionary> result();

    // The combo box of a row (0 Win, 1 Alt, 2 Ctrl, 3 Shift) and side, for tests and tools.
    QComboBox* comboBox(int row, bool right) const;

private:
    void load();

    bool isMacServer_ = false;
    NRef<NMutableDictionary> mapping_;
    NRef<NMutableArray> localModifiers_;
    QMap<QString, int> rowForName_;
    QMap<int, QComboBox*> leftComboBoxes_;
    QMap<int, QComboBox*> rightComboBoxes_;
};
