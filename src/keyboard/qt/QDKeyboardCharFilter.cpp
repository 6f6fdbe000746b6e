#include "keyboard/qt/QDKeyboardCharFilter.h"

#include <QEvent>
#include <QGuiApplication>
#include <QInputMethod>
#include <QInputMethodEvent>
#include <QInputMethodQueryEvent>
#include <QKeyEvent>
#include <QString>
#include <QWidget>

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

void QDKeyboardCharFilter::watch(QObject* target) {
    if (!target) return;
    target->installEventFilter(this);
    if (target->isWidgetType()) static_cast<QWidget*>(target)->setAttribute(Qt::WA_InputMethodEnabled);
    // The input method asked the focus object before it was watched: ask again.
    if (QGuiApplication::focusObject() == target) QGuiApplication::inputMethod()->update(Qt::ImEnabled);
}

bool QDKeyboardCharFilter::eventFilter(QObject* watched, QEvent* event) {
    switch (event->type()) {
        case QEvent::KeyPress:
            if (qdkeyboardCharFilterFeed(static_cast<QKeyEvent*>(event)->text())) return true;
            break;
        case QEvent::InputMethod:
            if (qdkeyboardCharFilterFeed(static_cast<QInputMethodEvent*>(event)->commitString())) return true;
            break;
        case QEvent::InputMethodQuery: {
            // The object answers the rest of the question itself.
            auto* query = static_cast<QInputMethodQueryEvent*>(event);
            if (query->queries() & Qt::ImEnabled) query->setValue(Qt::ImEnabled, true);
            break;
        }
        default:
            break;
    }
    return QObject::eventFilter(watched, event);
}
