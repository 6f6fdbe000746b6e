// An embedded web page as the windows that show one see it: a view widget, loading and stopping, the
// program's URL schemes turned into calls instead of requests, and what the page reports.
//
// The engine behind it lives in a module of its own that the program loads when the first page is
// made (app/QDDesktopIntegration.h), so that the windows showing web content link no web engine: they
// ask `qdMakeWebContent`, and the program installs the maker at start (tests install one of theirs).
// The module has no logger of its own, so the page's log lines come back through its owner.
//
// GUI thread only, like the engine.
#pragma once

#include <QByteArray>
#include <QIcon>
#include <QString>
#include <QUrl>
#include <functional>
#include <memory>

class QWidget;

// What a page tells the object that shows it; every call comes on the GUI thread.
class QDWebContentOwner {
public:
    virtual void webContentLoadStarted() = 0;
    virtual void webContentLoadFinished(bool ok) = 0;
    virtual void webContentURLChanged(const QUrl& url) = 0;
    virtual void webContentIconChanged(const QIcon& icon) = 0;
    // The page's render process ended; status as the engine numbers it (0 normal, 1 abnormal,
    // 2 crashed, 3 killed).
    virtual void webContentRenderProcessTerminated(int status, int exitCode) = 0;
    // The Escape key was pressed inside the page (the page receives it all the same).
    virtual void webContentEscapeRequested() = 0;
    // A request for a scheme the page handles, with the whole URL and the origin of the content that
    // made it (empty when the engine names none). The request is aborted after this returns.
    virtual void webContentSchemeActivated(const QString& scheme, const QString& url,
                                           const QString& initiator) = 0;
    // A debug line of the page's own classes, for the program's log.
    virtual void webContentLog(const char* tag, const QString& message) = 0;

protected:
    ~QDWebContentOwner() = default;
};

class QDWebContent {
public:
    virtual ~QDWebContent() = default;
    // The page's widget, a child of the parent the page was made with; it goes with this object.
    virtual QWidget* view() = 0;
    virtual void load(const QUrl& url) = 0;
    virtual void stop() = 0;
    virtual QUrl url() = 0;
    // Turns the scheme's requests into `webContentSchemeActivated` unless the page's profile already
    // has a handler for it; true when it installed one. The scheme must be registered with the engine.
    virtual bool handleScheme(const QByteArray& scheme) = 0;
    virtual bool handlesScheme(const QByteArray& scheme) = 0;
    // Removes and deletes the handler this object installed for the scheme, if any.
    virtual void stopHandlingScheme(const QByteArray& scheme) = 0;
    // The process id of the page's renderer, 0 while it has none.
    virtual qint64 renderProcessId() = 0;
};

// Makes a page under the parent that reports to the owner (which outlives it); null when no web
// engine can be had.
using QDWebContentMaker = std::function<QDWebContent*(QWidget* parent, QDWebContentOwner* owner)>;

// The program's maker; an empty one takes it away.
void qdSetWebContentMaker(QDWebContentMaker maker);
bool qdHasWebContentMaker();
// A page from the installed maker; null without a maker or when it made none.
std::unique_ptr<QDWebContent> qdMakeWebContent(QWidget* parent, QDWebContentOwner* owner);
