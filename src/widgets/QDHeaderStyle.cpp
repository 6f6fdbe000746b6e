#include "widgets/QDHeaderStyle.h"

#include <QFontMetrics>
#include <QStyleOptionHeader>

void QDHeaderStyle::drawPrimitive(PrimitiveElement element, const QStyleOption* option, QPainter* painter,
                                  const QWidget* widget) const {
    if (element == QStyle::PE_IndicatorHeaderArrow) {
        const auto* header = qstyleoption_cast<const QStyleOptionHeader*>(option);
        if (header && sectionsWithoutSortIndicator_.contains(header->section)) return;
    }
    QProxyStyle::drawPrimitive(element, option, painter, widget);
}

void QDHeaderStyle::drawControl(ControlElement element, const QStyleOption* option, QPainter* painter,
                                const QWidget* widget) const {
    if (element == QStyle::CE_HeaderLabel) {
        if (const auto* header = qstyleoption_cast<const QStyleOptionHeader*>(option)) {
            QStyleOptionHeader copy(*header);
            if (indentedSections_.contains(copy.section)) {
                copy.rect.setLeft(copy.rect.left() + labelIndent_);
                copy.text = copy.fontMetrics.elidedText(copy.text, Qt::ElideRight,
                                                        copy.rect.right() - copy.rect.left() + 1);
            }
            QProxyStyle::drawControl(element, &copy, painter, widget);
            return;
        }
    }
    QProxyStyle::drawControl(element, option, painter, widget);
}
