#include "ui/serverlist/QDServerListTexts.h"

#include "foundation/qt/NStringQt.h"
#include "servers/QDCloudSettings.h"
#include "settings/QDServerInfo.h"
#include "settings/RFBServerSettings.h"
#include "settings/RFBServerSettingsKeys.h"

NRef<QDServerInfo> qdServerListScannedInfo(QDCommonSettings* settings) {
    if (!settings) return nullptr;
    NRef<NObject> value = settings->objectForKey(kRFBKeyScannedServerInfo);
    return NRef<QDServerInfo>(ncast<QDServerInfo>(value.get()));
}

NRef<QDServerInfoConnection> qdServerListScannedConnection(QDCommonSettings* settings) {
    if (!settings) return nullptr;
    NRef<NObject> value = settings->objectForKey(kRFBKeyScannedServerInfoConnection);
    return NRef<QDServerInfoConnection>(ncast<QDServerInfoConnection>(value.get()));
}

QString qdServerListHostOSTitle(QDCommonSettings* settings) {
    if (auto* computer = ncast<RFBServerSettings>(settings))
        return NStringQt::toQString(computer->hostOSTitle().get());
    auto* cloud = ncast<QDCloudSettings>(settings);
    if (!cloud) return QString();
    // A cloud entry: the title from the system its record reports, as a computer's settings give it.
    NRef<QDServerInfo> info = cloud->scannedServerInfo();
    const QString os = NStringQt::toQString(cloud->hostOSName().get());
    if (os == QLatin1String("windows")) {
        NRef<NString> detail = info ? info->osName() : nullptr;
        return detail ? QStringLiteral("Windows %1").arg(NStringQt::toQString(detail.get()))
                      : QStringLiteral("Windows");
    }
    if (os == QLatin1String("macosx")) {
        NRef<NString> version = info ? info->osVersion() : nullptr;
        QString text = version ? NStringQt::toQString(version.get()) : QString();
        if (text.length() >= 3 && text.endsWith(QLatin1String(".0"))) text.chop(2);
        return text.isEmpty() ? QStringLiteral("macOS") : QStringLiteral("macOS %1").arg(text);
    }
    if (os == QLatin1String("linux")) return QStringLiteral("Linux");
    return QString();
}
