// What the small settings editors (HTTP API, proxy, gateway, master and keychain passwords) build
// alike: the table of their field labels, the row of their OK and Cancel buttons, the validator colours.
#pragma once

#include <initializer_list>
#include <utility>

#include "foundation/containers/NDictionary.h"

// The colours of a password editor's validator line, and the strength above which it is green.
constexpr char kQDLabelRed[] = "QLabel { color: red; }";
constexpr char kQDLabelGreen[] = "QLabel { color: green; }";
constexpr double kQDGoodEntropyBits = 35;

class QBoxLayout;
class QFontMetrics;
class QPushButton;
class QWidget;

// The labels of an editor's rows, localised with `comment`, by row id ({id, English text} each).
// `width` becomes the widest label's width in `metrics` plus 10 points, the labels' common width.
NRef<NMutableDictionary> qdEditorLabels(std::initializer_list<std::pair<const char*, const char*>> rows,
                                        const char* comment, const QFontMetrics& metrics, int* width);

struct QDEditorButtons {
    QPushButton* ok = nullptr;
    QPushButton* cancel = nullptr;
};

// Appends to `layout` a row of "OK" and "Cancel" buttons of `owner`, at the row's right end.
QDEditorButtons qdAddOKCancelRow(QWidget* owner, QBoxLayout* layout);
