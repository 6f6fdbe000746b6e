// The info pages' explanation as a real widget on the tests' Xvfb: it draws the scanner page's texts
// pixel for pixel as a word-wrapped rich-text label of the column's width would, at that label's
// height, follows a change of font, and activates a link on a click that presses and releases on it.
#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>
#include <QLabel>
#include <QPixmap>
#include <QSignalSpy>
#include <QTest>

#include "discovery/QDNetScanner.h"
#include "ui/mainwindow/QDInfoPageComment.h"
#include "ui/mainwindow/QDInfoPageScanner.h"
#include "ui/mainwindow/QDMainWindowTheme.h"

namespace {

QString explanation(NString* formType) {
    NRef<QDNetScannerForm> form = QDNetScannerForm::formWithType(formType);
    return QDInfoPageScanner::textForForm(form.get());
}

// The two widgets with the page's colours and font size.
template <class Widget>
void styleLikeThePage(Widget* widget) {
    qdMainWindowSetColour(widget, widget->foregroundRole(), qdMainWindowColor(kQDThemeColorInfoPageSubtitle));
    qdMainWindowSetPixelSize(widget, qdMainWindowMetric(kQDThemeMetricInfoPageSubtitleFontSize));
}

// A point of the widget over a link, scanning row by row; (-1, -1) when there is none.
QPoint pointOnLink(const QDInfoPageComment& comment, QString* link) {
    for (int y = 0; y < comment.height(); y += 2)
        for (int x = 0; x < comment.width(); x += 2) {
            *link = comment.linkAt(QPoint(x, y));
            if (!link->isEmpty()) return QPoint(x, y);
        }
    return QPoint(-1, -1);
}

}  // namespace

TEST(InfoPageComment, DrawsAsAWrappedRichTextLabelOfItsWidth) {
    const struct {
        const char* what;
        QString html;
    } cases[] = {
        {"no computers", explanation(kQDNetScannerFormStoredMainNoComputers)},
        {"signed in, no computers", explanation(kQDNetScannerFormStoredMainLoggedNoComputers)},
        {"one short line", QStringLiteral("A <b>short</b> line.")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_FALSE(c.html.isEmpty());
        QLabel label;
        label.setWordWrap(true);
        label.setTextFormat(Qt::RichText);
        label.setFixedWidth(kQDInfoPageColumnWidth);
        styleLikeThePage(&label);
        label.setText(c.html);
        label.setFixedHeight(label.heightForWidth(kQDInfoPageColumnWidth));

        QDInfoPageComment comment(kQDInfoPageColumnWidth, nullptr);
        styleLikeThePage(&comment);
        comment.setText(c.html);
        comment.resize(comment.sizeHint());
        EXPECT_EQ(comment.sizeHint(), label.size());

        const QImage drawnByLabel = label.grab().toImage();
        const QImage drawn = comment.grab().toImage();
        ASSERT_EQ(drawn.size(), drawnByLabel.size());
        EXPECT_TRUE(drawn == drawnByLabel) << "the explanation does not draw as the label does";
    }
}

TEST(InfoPageComment, ItsHeightFollowsTheTextAndTheFont) {
    QDInfoPageComment comment(kQDInfoPageColumnWidth, nullptr);
    EXPECT_EQ(comment.sizeHint().height(), 0);
    comment.setText(QStringLiteral("One line."));
    const int oneLine = comment.sizeHint().height();
    EXPECT_GT(oneLine, 0);
    comment.setText(explanation(kQDNetScannerFormStoredMainNoComputers));
    const int explained = comment.sizeHint().height();
    EXPECT_GT(explained, 4 * oneLine);
    qdMainWindowSetPixelSize(&comment, 2 * comment.fontInfo().pixelSize());
    EXPECT_GT(comment.sizeHint().height(), explained + explained / 2);
    EXPECT_EQ(comment.sizeHint().width(), kQDInfoPageColumnWidth);
    EXPECT_TRUE(comment.accessibleName().startsWith(QStringLiteral("Do you want an easy access")))
        << comment.accessibleName().toStdString();
    EXPECT_FALSE(comment.accessibleName().contains(QLatin1Char('<')));
    comment.setText(QString());
    EXPECT_EQ(comment.sizeHint().height(), 0);
}

TEST(InfoPageComment, AClickOnALinkActivatesIt) {
    QDInfoPageComment comment(kQDInfoPageColumnWidth, nullptr);
    comment.setText(
        QStringLiteral("First line.<br/><br/>See <a href=\"https://example.invalid/help\">the help</a>."));
    comment.resize(comment.sizeHint());
    comment.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&comment));
    QSignalSpy activated(&comment, &QDInfoPageComment::linkActivated);

    QString link;
    const QPoint onLink = pointOnLink(comment, &link);
    ASSERT_EQ(link, QStringLiteral("https://example.invalid/help"));
    const QPoint offLink(1, 1);
    ASSERT_TRUE(comment.linkAt(offLink).isEmpty());

    QTest::mouseMove(&comment, onLink);
    EXPECT_TRUE(QTest::qWaitFor([&] { return comment.cursor().shape() == Qt::PointingHandCursor; }));
    QTest::mouseMove(&comment, offLink);
    EXPECT_TRUE(QTest::qWaitFor([&] { return comment.cursor().shape() == Qt::ArrowCursor; }));

    // Pressed on the link and released beside it: nothing; a click off the link: nothing; on it: the link.
    QTest::mousePress(&comment, Qt::LeftButton, Qt::NoModifier, onLink);
    QTest::mouseRelease(&comment, Qt::LeftButton, Qt::NoModifier, offLink);
    QTest::mouseClick(&comment, Qt::LeftButton, Qt::NoModifier, offLink);
    EXPECT_EQ(activated.count(), 0);
    QTest::mouseClick(&comment, Qt::LeftButton, Qt::NoModifier, onLink);
    ASSERT_EQ(activated.count(), 1);
    EXPECT_EQ(activated.at(0).at(0).toString(), link);
}
