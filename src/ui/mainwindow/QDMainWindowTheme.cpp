#include "ui/mainwindow/QDMainWindowTheme.h"

#include <QAbstractButton>
#include <QApplication>
#include <QHeaderView>
#include <QPaintEvent>
#include <QPainter>
#include <QPalette>
#include <QScrollBar>
#include <QTableView>

#include "widgets/QDTheme.h"

QColor qdMainWindowColor(uint16_t element, uint8_t state) {
    return QDTheme::sharedColor(element, state);
}

int qdMainWindowMetric(uint16_t element) {
    return QDTheme::sharedMetric(element);
}

namespace {
constexpr QPalette::ColorGroup kQDMainWindowColourGroups[] = {QPalette::Active, QPalette::Inactive,
                                                              QPalette::Disabled};
}  // namespace

void qdMainWindowSetColour(QWidget* widget, QPalette::ColorRole role, const QColor& colour) {
    if (!widget) return;
    QPalette palette = widget->palette();
    for (QPalette::ColorGroup group : kQDMainWindowColourGroups) palette.setBrush(group, role, colour);
    widget->setPalette(palette);
}

void qdMainWindowSetPixelSize(QWidget* widget, int size) {
    if (!widget) return;
    QFont font = widget->font();
    if (size > 0) font.setPixelSize(size);
    widget->setFont(font);
}

void qdMainWindowPaintBackground(QWidget* widget, const QRect& area, const QColor& colour) {
    QPainter painter(widget);
    painter.fillRect(area, colour);
}

void qdMainWindowFill(QWidget* widget, const QColor& colour) {
    if (!widget) return;
    qdMainWindowSetColour(widget, widget->backgroundRole(), colour);
    widget->setAutoFillBackground(true);
}

void qdMainWindowKeepPartColours(QAbstractScrollArea* view) {
    if (!view) return;
    QList<QWidget*> parts;
    for (QWidget* bar : {static_cast<QWidget*>(view->verticalScrollBar()),
                         static_cast<QWidget*>(view->horizontalScrollBar())}) {
        parts << bar;
        // The box Qt keeps the bar in.
        if (bar && bar->parentWidget() != view) parts << bar->parentWidget();
    }
    if (auto* table = qobject_cast<QTableView*>(view)) {
        parts << table->horizontalHeader() << table->verticalHeader();
        for (QAbstractButton* corner :
             table->findChildren<QAbstractButton*>(QString(), Qt::FindDirectChildrenOnly))
            parts << corner;
    }
    for (QWidget* part : parts) {
        if (!part) continue;
        // Every role set on the part itself, so that none comes down from the view.
        QPalette palette = QApplication::palette(part);
        for (QPalette::ColorGroup group : kQDMainWindowColourGroups)
            for (int role = 0; role < QPalette::NColorRoles; ++role) {
                const auto colourRole = static_cast<QPalette::ColorRole>(role);
                palette.setBrush(group, colourRole, palette.brush(group, colourRole));
            }
        part->setPalette(palette);
    }
}

void QDMainWindowBackground::paintEvent(QPaintEvent* event) {
    qdMainWindowPaintBackground(this, event->rect(), colour_);
}
