// A URL scheme handler that serves nothing: each request for a scheme it is installed for becomes the
// signal `schemeSignal` with the scheme, the whole URL and the origin of the content that asked, and
// the request is then aborted, so the page does not navigate away. The receiver decides what the URL
// means.
//
// Made with a parent (the page); installed on a profile by its owner for a scheme registered with the
// engine at start. GUI thread only.
#pragma once

#include <QString>
#include <QWebEngineUrlSchemeHandler>
#include <functional>

class QDSchemeHandler : public QWebEngineUrlSchemeHandler {
    Q_OBJECT
public:
    // Where the handler's debug lines go (tag, message); none by default.
    using LogSink = std::function<void(const char* tag, const QString& message)>;

    explicit QDSchemeHandler(QObject* parent = nullptr);
    ~QDSchemeHandler() override;
    void setLogSink(LogSink sink) { log_ = std::move(sink); }

    void requestStarted(QWebEngineUrlRequestJob* job) override;

signals:
    // Receivers run before the request is aborted. initiator: scheme, host and port of the content
    // that made the request, empty when the engine names none.
    void schemeSignal(QString scheme, QString url, QString initiator);

private:
    LogSink log_;
};
