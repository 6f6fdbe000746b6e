// The web page of the program's embedded pages: the engine's page, with the console messages of the
// web content written to the program's log at debug level (tag "WebEnginePage").
//
// Made on a profile with the view as parent. GUI thread only.
#pragma once

#include <QWebEnginePage>
#include <functional>

class QDWebEnginePage : public QWebEnginePage {
public:
    using LogSink = std::function<void(const char* tag, const QString& message)>;

    QDWebEnginePage(QWebEngineProfile* profile, QObject* parent);
    ~QDWebEnginePage() override;
    void setLogSink(LogSink sink) { log_ = std::move(sink); }

protected:
    void javaScriptConsoleMessage(JavaScriptConsoleMessageLevel level, const QString& message, int lineNumber,
                                  const QString& sourceID) override;

private:
    LogSink log_;
};
