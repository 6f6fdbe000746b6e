#include "ui/webview/QDWebEnginePage.h"

namespace {
constexpr char kQDWebEnginePageTag[] = "WebEnginePage";
}  // namespace

QDWebEnginePage::QDWebEnginePage(QWebEngineProfile* profile, QObject* parent)
    : QWebEnginePage(profile, parent) {}

QDWebEnginePage::~QDWebEnginePage() = default;

void QDWebEnginePage::javaScriptConsoleMessage(JavaScriptConsoleMessageLevel level, const QString& message,
                                               int lineNumber, const QString& sourceID) {
    if (!log_) return;
    log_(kQDWebEnginePageTag,
         QStringLiteral("js message, level [%1]: %2 (line [%3], source [%4]).")
             .arg(QString::number(static_cast<int>(level)), message, QString::number(lineNumber), sourceID));
}
