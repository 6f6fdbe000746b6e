// A popup panel that opens below an anchor widget (typically a button), shows one content widget at a
// time, and draws a thin grey border that stays open where it meets the anchor, so that panel and
// anchor look joined. Alignment against the anchor: 0 right edges meet, 1 centred (the default),
// 2 left edges meet; any other value leaves the panel where it is.
//
// The panel owns its content: a replaced content widget is deleted once control is back in the event
// loop. The anchor is not owned. GUI thread only. Log tag "PopupSettingsWidget".
#pragma once

#include <QPointer>
#include <QWidget>

class QStackedWidget;

enum : int {
    kQDPopupAlignmentRight = 0,
    kQDPopupAlignmentCentre = 1,
    kQDPopupAlignmentLeft = 2,
};

class QDPopupSettingsWidget : public QWidget {
    Q_OBJECT
public:
    explicit QDPopupSettingsWidget(QWidget* parent = nullptr);
    ~QDPopupSettingsWidget() override;

    void setContentWidget(QWidget* content);
    QWidget* contentWidget() const { return content_.data(); }
    void setAnchorWidget(QWidget* anchor) { anchor_ = anchor; }
    QWidget* anchorWidget() const { return anchor_.data(); }
    void setAlignment(int alignment) { alignment_ = alignment; }
    int alignment() const { return alignment_; }

    // Moves the panel below the anchor (when there is one), then shows it.
    void showPopup();
    void hidePopup();
    // Where `showPopup` puts the panel for an anchor whose bottom-left corner is at `anchorBottomLeft`
    // (global), `anchorWidth` wide; false for an alignment that does not move it.
    static bool popupPosition(int alignment, QPoint anchorBottomLeft, int anchorWidth, int popupWidth,
                              QPoint* at);

signals:
    void shown();
    void hidden();

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    QStackedWidget* stack_;  // child
    QPointer<QWidget> content_;
    QPointer<QWidget> anchor_;  // not owned
    int alignment_ = kQDPopupAlignmentCentre;
};
