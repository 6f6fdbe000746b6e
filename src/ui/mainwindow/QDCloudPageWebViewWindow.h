// The top-level window in which a page of the cloud portal opens outside the main window (a
// computer's hub pages: reports, actions, launcher). It is a thin frame around a cloud info page
// (QDInfoPageCloud.h) without the sign-in page: the server view controller makes one per hub page,
// gives it its title and parameters and the page's address, and builds the address again when the
// window asks (`urlReloadRequested`, after the account signed in anew). Escape inside the page closes
// the window; closing emits `closeSignal`, and the owner deletes the window.
//
// The Window menu lists it (a QDWindowsMenuEntry) while it exists, by its title.
// GUI thread only. Log tag "WebViewWindow".
#pragma once

#include <QIcon>
#include <QMainWindow>
#include <QString>
#include <memory>

#include "app/QDWindowsMenuEntry.h"
#include "foundation/core/NObject.h"
#include "foundation/text/NString.h"

class QDInfoPageCloud;
class QDInfoPageCloudSource;

class QDCloudPageWebViewWindow : public QMainWindow, public QDWindowsMenuEntry {
    Q_OBJECT
public:
    // With no source the program's (QDInfoPageCloud::programSource).
    explicit QDCloudPageWebViewWindow(QWidget* parent = nullptr,
                                      std::shared_ptr<QDInfoPageCloudSource> source = nullptr);
    ~QDCloudPageWebViewWindow() override;

    void loadURL(NString* url);
    void setParameters(NObject* parameters);
    void setWindowModal(bool modal);
    QDInfoPageCloud* page() const { return page_; }

    // ---- the Window menu's entry ----
    void bringToFront() override;
    QString windowsMenuTitle() override { return QMainWindow::windowTitle(); }
    // The whole title; the maximum length is not applied.
    void windowTitle(QString* title, int maxLength) const;
    using QMainWindow::windowTitle;

signals:
    void urlReloadRequested();
    void closeSignal();

public slots:
    void iconChanged(QIcon icon);

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    QDInfoPageCloud* page_;  // the central widget
};
