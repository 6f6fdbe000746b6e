#include "ui/mainwindow/QDMainWindowTheme.h"

#include "ui/widgets/QDTheme.h"

QColor qdMainWindowColor(uint16_t element, uint8_t state) {
    NRef<QDTheme> theme = QDTheme::shared();
    return theme ? theme->colorForElement(element, state) : QColor(Qt::black);
}

int qdMainWindowMetric(uint16_t element) {
    NRef<QDTheme> theme = QDTheme::shared();
    return theme ? theme->metricForElement(element) : 0;
}
