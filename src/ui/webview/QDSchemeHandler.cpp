#include "ui/webview/QDSchemeHandler.h"

#include <QUrl>
#include <QWebEngineUrlRequestJob>

namespace {
constexpr char kQDSchemeHandlerTag[] = "SchemeHandler";
}  // namespace

QDSchemeHandler::QDSchemeHandler(QObject* parent) : QWebEngineUrlSchemeHandler(parent) {}

QDSchemeHandler::~QDSchemeHandler() = default;

void QDSchemeHandler::requestStarted(QWebEngineUrlRequestJob* job) {
    if (!job) return;
    const QUrl url = job->requestUrl();
    const QUrl initiator = job->initiator();
    // An opaque origin (a sandboxed frame, a data: page) names no host: it counts as none.
    const QString origin =
        initiator.isValid() && !initiator.host().isEmpty()
            ? initiator.toString(QUrl::RemovePath | QUrl::RemoveQuery | QUrl::RemoveFragment |
                                 QUrl::RemoveUserInfo | QUrl::StripTrailingSlash)
            : QString();
    emit schemeSignal(url.scheme(), url.toString(), origin);
    if (log_)
        log_(kQDSchemeHandlerTag,
             QStringLiteral("silently stopping request for scheme [%1].").arg(url.scheme()));
    job->fail(QWebEngineUrlRequestJob::RequestAborted);
}
