// widget_gallery: every widget of the kit in one window, in its typical states.
//
//   widget_gallery                      shows the window until it is closed
//   widget_gallery --screenshot FILE    waits until the window is painted, writes it with xwd to FILE
//                                       (X11 only) and exits with xwd's status
#include <QApplication>
#include <QCheckBox>
#include <QElapsedTimer>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QPainter>
#include <QProcess>
#include <QStandardItemModel>
#include <QThread>
#include <QWindow>
#include <cstdio>
#include <cstring>
#include <functional>

#include "foundation/NStartup.h"
#include "widgets/QDButtons.h"
#include "widgets/QDImageHelpers.h"
#include "widgets/QDImageNames.h"
#include "widgets/QDItemViews.h"
#include "widgets/QDLineEdits.h"
#include "widgets/QDPushButtonWithPlayPause.h"
#include "widgets/QDStringRequester.h"
#include "widgets/QDTextCutting.h"
#include "widgets/QDTwoButtonsWidget.h"
#include "widgets/WidgetsStartup.h"

namespace {

QPixmap glyph(QColor colour, const std::function<void(QPainter&)>& draw, int side = 16) {
    QPixmap pixmap(side, side);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(colour);
    draw(painter);
    return pixmap;
}

QPixmap playSign(QColor colour) {
    return glyph(colour, [](QPainter& p) {
        p.drawPolygon(QPolygon({QPoint(4, 2), QPoint(14, 8), QPoint(4, 14)}));
    });
}

QPixmap pauseSign(QColor colour) {
    return glyph(colour, [](QPainter& p) {
        p.drawRect(3, 2, 4, 12);
        p.drawRect(9, 2, 4, 12);
    });
}

QPixmap tile(QColor colour, int side) {
    QPixmap pixmap(side, side);
    pixmap.fill(colour);
    return pixmap;
}

QGroupBox* group(const QString& title, QWidget* parent) {
    auto* box = new QGroupBox(title, parent);
    new QVBoxLayout(box);
    return box;
}

QWidget* buildGallery() {
    auto* window = new QWidget;
    window->setWindowTitle(QStringLiteral("Widget gallery"));
    auto* grid = new QGridLayout(window);

    // Labels and text cutting.
    QGroupBox* labels = group(QStringLiteral("Labels"), window);
    auto* cut =
        new QDLabelWithTextCutting(QStringLiteral("A label whose text is far too long for it"), labels);
    cut->setFixedWidth(160);
    labels->layout()->addWidget(cut);
    auto* box = new QDCheckBoxWithTextCutting(labels);
    box->setFixedWidth(160);
    box->setFullText(QStringLiteral("A check box with a long title"));
    labels->layout()->addWidget(box);
    auto* separator = new QDLabelSeparator(labels);
    separator->setColor(QColor(QStringLiteral("#7d8c98")));
    separator->setFixedHeight(9);
    labels->layout()->addWidget(separator);
    auto* elided = new QDElidedLabel(
        QStringLiteral("An elided label wraps its text over the lines that fit and shortens the last one"),
        labels);
    elided->setFixedSize(180, 34);
    labels->layout()->addWidget(elided);
    grid->addWidget(labels, 0, 0);

    // Line edits.
    QGroupBox* edits = group(QStringLiteral("Line edits"), window);
    auto* emptySearch = new QDLineEditWithClearButton(edits);
    emptySearch->setIconMargins(8, 8);
    emptySearch->setTextPaddings(6, 6);
    emptySearch->setPlaceholderText(QStringLiteral("Filter"));
    edits->layout()->addWidget(emptySearch);
    auto* search = new QDLineEditWithClearButton(edits);
    search->setIconMargins(8, 8);
    search->setTextPaddings(6, 6);
    search->setText(QStringLiteral("office"));
    edits->layout()->addWidget(search);
    auto* error = new QDLineEditWithErrorSign(edits);
    error->setPlaceholderText(QStringLiteral("Port number of the computer"));
    error->showErrorSign();
    edits->layout()->addWidget(error);
    auto* fine = new QDLineEditWithErrorSign(edits);
    fine->setText(QStringLiteral("5900"));
    edits->layout()->addWidget(fine);
    grid->addWidget(edits, 0, 1);

    // Buttons, spinner.
    QGroupBox* buttons = group(QStringLiteral("Buttons"), window);
    auto* row = new QHBoxLayout;
    static_cast<QVBoxLayout*>(buttons->layout())->addLayout(row);
    auto* spinner = new QDSpinner(buttons);
    row->addWidget(spinner);
    spinner->start();
    auto* iconButton = new QDIconPushButton(buttons);
    iconButton->setFixedSize(40, 30);
    iconButton->setIconSize(QSize(16, 16));
    iconButton->setCenterIcon(QIcon(playSign(QColor(QStringLiteral("#00204D")))));
    row->addWidget(iconButton);
    row->addWidget(qdPushButtonWithTitle(QStringLiteral("Connect"), buttons));
    auto* animated = new QDPushButtonWithAnimatedIcon(buttons);
    for (int i = 1; i <= kQDSpinnerFrameCount; ++i)
        animated->addFrame(
            qdIconNamed(QString::fromLatin1(kQDSpinnerName).arg(i), QLatin1String(kQDSpinnerFolder)));
    animated->setIdleIcon(qdIconNamed(QStringLiteral("spinner1"), QLatin1String(kQDSpinnerFolder)));
    animated->setTitle(QStringLiteral("Syncing"));
    animated->setBackgroundColor(QColor(QStringLiteral("#f7f7f7")));
    animated->setFixedSize(animated->preferredWidth(), 32);
    buttons->layout()->addWidget(animated);
    auto* styled = new QDStyledPushButtonWithPixmap(buttons);
    styled->setTitle(QStringLiteral("Styled button"));
    styled->setLeftIcon(QIcon(tile(QColor(QStringLiteral("#5cdd46")), 16)), QSize(16, 16));
    styled->setNormalBackground(QIcon(tile(QColor(QStringLiteral("#e0ebf4")), 8)));
    styled->setFixedHeight(32);
    buttons->layout()->addWidget(styled);
    grid->addWidget(buttons, 0, 2);

    // Play/pause buttons: the plain and the blue frame, with a sign and with an animation frame.
    QGroupBox* players = group(QStringLiteral("Play/pause"), window);
    auto* playerRow = new QHBoxLayout;
    static_cast<QVBoxLayout*>(players->layout())->addLayout(playerRow);
    for (int i = 0; i < 3; ++i) {
        auto* player = new QDPushButtonWithPlayPause(players);
        player->setFixedSize(64, 64);
        player->setIconSize(QSize(64, 64));
        player->setIcon(
            QIcon(tile(QColor(i == 1 ? QStringLiteral("#435664") : QStringLiteral("#c3d3e0")), 52)));
        player->setPlayPixmap(playSign(Qt::white));
        player->setPausePixmap(pauseSign(Qt::white));
        player->setAnimationFrames(
            {qdPixmapNamed(QStringLiteral("spinner4"), QLatin1String(kQDSpinnerFolder))});
        player->setBlue(i == 1);
        if (i == 0) player->showPlay();
        if (i == 1) player->showPause();
        if (i == 2) player->showNone();
        player->setAnimationInterval(1000000);  // a still picture
        playerRow->addWidget(player);
    }
    grid->addWidget(players, 1, 0);

    // The two-button widget, wide and narrow.
    QGroupBox* pairs = group(QStringLiteral("Two buttons"), window);
    for (int width : {320, 170}) {
        auto* two = new QDTwoButtonsWidget(pairs);
        two->setFixedSize(width, 56);
        two->setLeftColor(0, QColor(QStringLiteral("#f9f9f9")));
        two->setRightColor(0, QColor(QStringLiteral("#f9f9f9")));
        two->setLeftIcon(QIcon(playSign(QColor(QStringLiteral("#00204D")))), QSize(20, 20));
        two->setRightIcon(QIcon(pauseSign(QColor(QStringLiteral("#00204D")))), QSize(20, 20));
        two->setLeftTitle(QStringLiteral("Connect to this computer with full control"));
        two->setRightTitle(QStringLiteral("View only"));
        pairs->layout()->addWidget(two);
    }
    grid->addWidget(pairs, 1, 1);

    // Views and text edits.
    QGroupBox* views = group(QStringLiteral("Views"), window);
    auto* table = new QDTableViewWithProperTab(views);
    auto* model = new QStandardItemModel(3, 2, table);
    const char* const names[] = {"Office", "Lab", "Reception"};
    for (int r = 0; r < 3; ++r) {
        model->setItem(r, 0, new QStandardItem(QString::fromLatin1(names[r])));
        model->setItem(r, 1, new QStandardItem(QStringLiteral("192.0.2.%1").arg(10 + r)));
    }
    table->setModel(model);
    table->setFixedHeight(110);
    views->layout()->addWidget(table);
    auto* notes = new QDTextEditWithClickableURL(
        QStringLiteral("Read the <a href=\"https://example.test/notes\">release notes</a>."), views);
    notes->setReadOnly(true);
    notes->setFixedHeight(40);
    views->layout()->addWidget(notes);
    auto* placeholder = new QDTextEditWithPlaceholder(views);
    placeholder->setPlaceholderText(QStringLiteral("Notes about this computer"));
    placeholder->setFixedHeight(40);
    views->layout()->addWidget(placeholder);
    grid->addWidget(views, 1, 2);

    // The splitter holding the string requester, shown inside the window rather than as a dialog.
    auto* splitter = new QDSplitter(Qt::Horizontal, window);
    auto* requester = new QDStringRequester(splitter);
    requester->setWindowFlags(Qt::Widget);
    requester->setMessage(QStringLiteral("Name of the new group:"));
    requester->setText(QStringLiteral("Servers"));
    requester->setOKButtonTitle(QStringLiteral("Create"));
    splitter->addWidget(requester);
    auto* right = new QLabel(QStringLiteral("The splitter's second pane"), splitter);
    right->setAlignment(Qt::AlignCenter);
    splitter->addWidget(right);
    grid->addWidget(splitter, 2, 0, 1, 3);
    return window;
}

// Runs the event loop until the condition holds (or 30 s pass).
bool pumpUntil(const std::function<bool()>& condition) {
    QElapsedTimer timer;
    timer.start();
    while (!condition()) {
        if (timer.elapsed() > 30000) return false;
        QApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(5);
    }
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    const char* screenshot = nullptr;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--screenshot") == 0 && i + 1 < argc) {
            screenshot = argv[++i];
        } else {
            std::fprintf(stderr, "usage: widget_gallery [--screenshot FILE]\n");
            return 2;
        }
    }
    nstartup([](NStartupCatalog& catalog) { catalog.include(nstartupOfferWidgets); });
    int status = 0;
    {
        QApplication application(argc, argv);
        QWidget* window = buildGallery();
        window->show();
        if (!screenshot) {
            status = application.exec();
        } else {
            auto* spinner = window->findChild<QDSpinner*>();
            bool ready = pumpUntil([&] {
                return window->windowHandle() && window->windowHandle()->isExposed() &&
                       spinner->frameIndex() >= 3;
            });
            spinner->stop();
            spinner->show();
            window->repaint();
            pumpUntil([] { return true; });
            QApplication::processEvents();
            if (!ready) {
                std::fprintf(stderr, "widget_gallery: the window was not shown\n");
                status = 1;
            } else {
                status = QProcess::execute(
                    QStringLiteral("xwd"),
                    {QStringLiteral("-silent"), QStringLiteral("-id"), QString::number(window->winId()),
                     QStringLiteral("-out"), QString::fromLocal8Bit(screenshot)});
                if (status != 0) std::fprintf(stderr, "widget_gallery: xwd failed (%d)\n", status);
            }
        }
        delete window;
    }
    nshutdown();
    return status;
}
