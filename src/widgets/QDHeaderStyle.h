// The proxy style of the program's tables and their headers: sections listed as without a sort arrow
// draw none, and the labels of the indented sections start a few pixels further right (elided at the
// right to the width left). Everything else is drawn by the base style. Made by a table when it gets
// its model and installed with setStyle (the table does not own a style it sets; the creator deletes
// it with the table). GUI thread only.
#pragma once

#include <QList>
#include <QProxyStyle>

class QDHeaderStyle : public QProxyStyle {
public:
    explicit QDHeaderStyle(QStyle* baseStyle = nullptr) : QProxyStyle(baseStyle) {}

    void setSectionsWithoutSortIndicator(const QList<int>& sections) {
        sectionsWithoutSortIndicator_ = sections;
    }
    const QList<int>& sectionsWithoutSortIndicator() const { return sectionsWithoutSortIndicator_; }
    void setIndentedSections(const QList<int>& sections) { indentedSections_ = sections; }
    const QList<int>& indentedSections() const { return indentedSections_; }
    void setLabelIndent(int indent) { labelIndent_ = indent; }
    int labelIndent() const { return labelIndent_; }

    void drawPrimitive(PrimitiveElement element, const QStyleOption* option, QPainter* painter,
                       const QWidget* widget = nullptr) const override;
    void drawControl(ControlElement element, const QStyleOption* option, QPainter* painter,
                     const QWidget* widget = nullptr) const override;

private:
    QList<int> sectionsWithoutSortIndicator_;
    QList<int> indentedSections_;
    int labelIndent_ = 0;
};
