#include "keyboard/qt/QDKeyboardCharFilter.h"

#include <QEvent>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QString>

#include "keyboard/QDKeyboardManager.h"

namespace {

// Hands each unit over; true when the manager consumed any of them.
bool qdkeyboardCharFilterFeed(const QString& text) {
    if (text.isEmpty()) return false;
    NRef<QDKeyboardManager> manager = QDKeyboardManager::shared();
    if (!manager) return false;
    bool consumed = false;
    for (QChar unit : text) {
        // Control characters (Return, Tab, Escape, Backspace) are keys, not typing.
        if (unit.unicode() < 0x20 || unit.unicode() == 0x7F) continue;
        consumed = manager->handleCharMessage(kQDKeyboardCharMessage, unit.unicode(), 0) || consumed;
    }
    return consumed;
}

}  // namespace

QDKeyboardCharFilter::QDKeyboardCharFilter(QObject* parent) : QObject(parent) {}

bool QDKeyboardCharFilter::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::KeyPress) {
        if (qdkeyboardCharFilterFeed(static_cast<QKeyEvent*>(event)->text())) return true;
    } else if (event->type() == QEvent::InputMethod) {
        if (qdkeyboardCharFilterFeed(static_cast<QInputMethodEvent*>(event)->commitString())) return true;
    }
    return QObject::eventFilter(watched, event);
}
