#include "app/QDDesktopIntegration.h"

#include <QApplication>
#include <QFont>
#include <QFontDatabase>
#include <QWebEngineUrlScheme>

#include "app/QDMasterPassword.h"
#include "foundation/core/NLog.h"

namespace {
constexpr char kQDDesktopIntegrationTag[] = "MAIN";
constexpr const char* kQDDesktopIntegrationSchemes[] = {"quendal", "corvendconnect"};
}  // namespace

bool qdRegisterWebEngineSchemes() {
    if (QCoreApplication::instance()) {
        nlog(kQDDesktopIntegrationTag, nullptr, kNLogLevelWarn, "url schemes come too late: not registered.");
        return false;
    }
    bool registered = false;
    for (const char* name : kQDDesktopIntegrationSchemes) {
        QByteArray scheme(name);
        if (!QWebEngineUrlScheme::schemeByName(scheme).name().isEmpty()) continue;  // once per process
        QWebEngineUrlScheme::registerScheme(QWebEngineUrlScheme(scheme));
        registered = true;
    }
    return registered;
}

QString qdApplicationFontFamily() {
    QString family;
    if (qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
        family = QFontDatabase::systemFont(QFontDatabase::GeneralFont).family();
    return family.isEmpty() ? QStringLiteral("DejaVu Sans") : family;
}

void qdApplyApplicationFont() {
    if (!qobject_cast<QGuiApplication*>(QCoreApplication::instance())) return;
    QFont font = QGuiApplication::font();
    font.setFamily(qdApplicationFontFamily());
    QGuiApplication::setFont(font);
}

bool qdRunStartupGate(std::function<void()> start, QDMasterPasswordController* given) {
    NRef<QDMasterPasswordController> gate =
        given ? NRef<QDMasterPasswordController>(given) : QDMasterPasswordController::shared();
    if (gate && gate->isSet()) {
        gate->setStartAction(std::move(start));
        gate->showRequester();
        return true;
    }
    if (gate) gate->setStartAction(start);
    if (start) start();
    return false;
}

bool qdStartupGateHolds(QDMasterPasswordController* given) {
    NRef<QDMasterPasswordController> gate =
        given ? NRef<QDMasterPasswordController>(given) : QDMasterPasswordController::shared();
    if (!gate || gate->isUnlocked()) return false;
    gate->showRequester();
    return true;
}
