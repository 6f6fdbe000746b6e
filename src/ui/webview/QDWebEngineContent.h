// The web engine's side of an embedded page (widgets/QDWebContent.h): a view (QDWebEngineView)
// with a page (QDWebEnginePage) on a profile of its own that keeps nothing on disk (an off-the-record
// profile: cache in memory, no persistent cookies), no context menu, and no windows opened by
// scripts. The profile is a child of the page, so the page goes first; the scheme handlers are
// children of the page too.
//
// The object owns the view: destroying it destroys the view, the page, the profile and the handlers.
// GUI thread only.
#pragma once

#include <QHash>
#include <QObject>
#include <QPointer>

#include "widgets/QDWebContent.h"

class QDSchemeHandler;
class QDWebEnginePage;
class QDWebEngineView;
class QWebEngineProfile;

class QDWebEngineContent : public QObject, public QDWebContent {
public:
    QDWebEngineContent(QWidget* parent, QDWebContentOwner* owner);
    ~QDWebEngineContent() override;

    QWidget* view() override;
    void load(const QUrl& url) override;
    void stop() override;
    QUrl url() override;
    bool handleScheme(const QByteArray& scheme) override;
    bool handlesScheme(const QByteArray& scheme) override;
    void stopHandlingScheme(const QByteArray& scheme) override;
    qint64 renderProcessId() override;

    QDWebEngineView* webView() const;
    QDWebEnginePage* page() const;
    QWebEngineProfile* profile() const;

private:
    QDWebContentOwner* owner_;  // outlives this object
    QPointer<QDWebEngineView> view_;
    QPointer<QDWebEnginePage> page_;
    QPointer<QWebEngineProfile> profile_;
    QHash<QByteArray, QPointer<QDSchemeHandler>> handlers_;
};
