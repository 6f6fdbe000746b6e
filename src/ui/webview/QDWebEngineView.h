// A web view that reports the Escape key. Key presses inside the page go to a child widget the engine
// makes (and may replace) for its input, so the view's owner would not see them: the view watches the
// child it polished last and emits `escapeRequested` for each Escape press there, with or without
// modifiers. The page still receives the key.
//
// GUI thread only; a child of its owner's widget.
#pragma once

#include <QPointer>
#include <QWebEngineView>

class QDWebEngineView : public QWebEngineView {
    Q_OBJECT
public:
    explicit QDWebEngineView(QWidget* parent = nullptr);
    ~QDWebEngineView() override;

    // The child whose keys are watched (null before the engine made one).
    QObject* inputChild() const { return inputChild_.data(); }

signals:
    void escapeRequested();

protected:
    bool event(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QPointer<QObject> inputChild_;  // not owned
};
