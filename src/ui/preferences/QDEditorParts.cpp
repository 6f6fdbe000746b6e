#include "ui/preferences/QDEditorParts.h"

#include <QFontMetrics>
#include <QHBoxLayout>
#include <QPushButton>
#include <algorithm>

#include "foundation/qt/NLocalizeQt.h"
#include "foundation/qt/NStringQt.h"

NRef<NMutableDictionary> qdEditorLabels(std::initializer_list<std::pair<const char*, const char*>> rows,
                                        const char* comment, const QFontMetrics& metrics, int* width) {
    NRef<NMutableDictionary> labels = NMutableDictionary::dictionary();
    int widest = 0;
    for (const auto& row : rows) {
        const QString text = nlocalizeQString(row.second, comment);
        labels->setObjectForKey(NStringQt::stringWithQString(QString(text)).get(),
                                NString::stringWithUTF8String(row.first).get());
        widest = std::max(widest, metrics.horizontalAdvance(text));
    }
    *width = widest + 10;
    return labels;
}

QDEditorButtons qdAddOKCancelRow(QWidget* owner, QBoxLayout* layout) {
    auto* buttons = new QHBoxLayout();
    buttons->addStretch();
    QDEditorButtons made;
    made.ok = new QPushButton(nlocalizeQString("OK", ""), owner);
    made.cancel = new QPushButton(nlocalizeQString("Cancel", ""), owner);
    buttons->addWidget(made.ok);
    buttons->addWidget(made.cancel);
    layout->addLayout(buttons);
    return made;
}
