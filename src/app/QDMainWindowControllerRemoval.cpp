// Removal of groups, the network scanner's entry and computers on the user's behalf, with the
// confirmations that name what goes.
#include <QString>
#include <QStringList>
#include <algorithm>

#include "app/QDDispatcher.h"
#include "app/QDMainWindowController.h"
#include "app/QDPlatformHelper.h"
#include "discovery/QDNetScanner.h"
#include "discovery/QDNetScannerLocal.h"
#include "discovery/QDNetScannerStored.h"
#include "foundation/core/NLog.h"
#include "foundation/qt/NStringQt.h"
#include "foundation/text/NLocalize.h"
#include "servers/QDCloudSettings.h"
#include "servers/QDServerList.h"
#include "settings/QDCommonSettings.h"
#include "settings/RFBServerSettings.h"

namespace {

constexpr char kQDMainWindowRemovalTag[] = "MainWndCtrl";
// A removed group's name is shown up to this many characters (and one more) before "...".
constexpr int kQDRemovedScannerNameLength = 100;
// The question names this many computers, then ", ...".
constexpr uint64_t kQDRemovedServersNamed = 3;

QString removalText(const char* source, const char* comment) {
    NRef<NString> text = nlocalize(source, comment);
    return NStringQt::toQString(text.get());
}

// Fills the "%N" and "%d" marks of a (translated) text in order with the values; marks without a
// value stay. A translation can never make the formatter read arguments it was not given.
QString removalFillMarks(QString text, const QStringList& values) {
    int from = 0;
    for (const QString& value : values) {
        const int name = text.indexOf(QLatin1String("%N"), from);
        const int number = text.indexOf(QLatin1String("%d"), from);
        int at = name < 0 ? number : number < 0 ? name : std::min(name, number);
        if (at < 0) break;
        text.replace(at, 2, value);
        from = at + value.size();
    }
    return text;
}

QString removalProductName() {
    NRef<NString> name = QDPlatformHelper::productName();
    return NStringQt::toQString(name.get());
}

NRef<NString> removalNString(const QString& text) {
    return NStringQt::stringWithQString(QString(text));
}

QString removalServerName(NObject* server) {
    NRef<NString> name;
    if (auto* cloud = ncast<QDCloudSettings>(server)) {
        name = cloud->name();
    } else if (auto* settings = ncast<QDCommonSettings>(server)) {
        NRef<NObject> stored = settings->objectForKey(NSTR("name"));
        name = NRef<NString>(ncast<NString>(stored.get()));
    }
    return name ? NStringQt::toQString(name.get()) : QString();
}

// One computer: its name; several: the first three names, then ", ..." when there are more.
QString removalNameList(NArray* servers) {
    const uint64_t count = servers ? servers->count() : 0;
    if (count == 1) return removalServerName(servers->objectAtIndexNoRetain(0));
    QStringList names;
    for (uint64_t i = 0; i < count && i < kQDRemovedServersNamed; ++i)
        names << removalServerName(servers->objectAtIndexNoRetain(i));
    QString joined = names.join(QStringLiteral(", "));
    if (count > kQDRemovedServersNamed) joined += QStringLiteral(", ...");
    return joined;
}

QString removalWarningLayout(const QString& warning, const QString& question) {
    return removalText("WARNING!", "[Qt] Main Window - confirmation title") + QStringLiteral("\n\n") +
           warning + QStringLiteral("\n\n\n") + question;
}

}  // namespace

// ---- groups and scanners ----

void QDMainWindowController::removeScanner() {
    NRef<QDServerList> shared = list();
    NRef<QDNetScanner> scanner = currentScanner();
    if (!scanner || !shared) return;
    // All computers and the network scanner are part of every list: never removed.
    NRef<QDNetScannerStored> all = shared->allServersScanner();
    NRef<QDNetScannerLocal> unified = shared->unifiedScanner();
    NObject* candidate = scanner.get();
    if ((all && candidate == static_cast<NObject*>(all.get())) ||
        (unified && candidate == static_cast<NObject*>(unified.get()))) {
        nlog(kQDMainWindowRemovalTag, this, kNLogLevelDebug, "scanner [%N] is never removed.",
             scanner->uid().get());
        return;
    }
    QString title;
    if (scanner->scannerKind() == 0) {
        NRef<NMutableArray> scanners = shared->scanners();
        if (!scanners || scanners->count() <= 1) return;
        title = removalText("Remove group", "[Qt] Main Window - confirmation title");
    } else {
        title = removalText("Remove scanner", "[Qt] Main Window - confirmation title");
    }
    auto* group = ncast<QDNetScannerStored>(scanner.get());
    NRef<NString> storedName = group ? group->name() : scanner->title();
    QString name = NStringQt::toQString(storedName.get());
    if (name.length() > kQDRemovedScannerNameLength)
        name = name.left(kQDRemovedScannerNameLength + 1) + QStringLiteral("...");
    const QString message =
        removalText("Do you really want to remove %1?", "[Qt] Main Window - confirmation text").arg(name);
    NRef<QDPlatformHelper> helper = QDPlatformHelper::shared();
    if (!helper) return;
    NRef<QDMainWindowController> self(this);  // the callback runs after the box closes
    helper->systemAlertPanelWithCallback(
        [self](int32_t result, NObject* context) {
            self->removeScannerAlertDidEnd(result, ncast<QDNetScanner>(context));
        },
        removalNString(title).get(), removalNString(message).get(),
        removalNString(removalText("Yes", "[Qt] Main Window - confirmation button")).get(),
        removalNString(removalText("No", "[Qt] Main Window - confirmation button")).get(), nullptr,
        scanner.get(), kQDAlertStyleWarning);
}

void QDMainWindowController::removeScannerAlertDidEnd(int32_t result, QDNetScanner* scanner) {
    nlog(kQDMainWindowRemovalTag, this, kNLogLevelDebug,
         "CALLBACK: system alert panel (removeScanner) returns %d.", result);
    if (result != 0 || !scanner) return;
    nlog(kQDMainWindowRemovalTag, this, kNLogLevelDebug, "removing.");
    removeScannerConfirmed(scanner);
}

void QDMainWindowController::removeScannerConfirmed(QDNetScanner* scanner) {
    NRef<QDServerList> shared = list();
    if (!scanner || !shared) return;
    NRef<QDNetScanner> kept(scanner);
    kept->stopScan();
    shared->removeScanner(kept.get());
}

// ---- computers ----

NRef<NArray> QDMainWindowController::serversForRemoval(NArray* uids, bool* anyConnected) {
    NRef<NMutableArray> servers = NMutableArray::array();
    *anyConnected = false;
    NRef<QDServerList> shared = list();
    NRef<QDDispatcher> dispatcher = QDDispatcher::shared();
    for (uint64_t i = 0, n = uids && shared ? uids->count() : 0; i < n; ++i) {
        auto* uid = ncast<NString>(uids->objectAtIndexNoRetain(i));
        NRef<QDCommonSettings> server = uid ? shared->findServerWithUid(uid) : nullptr;
        if (!server) continue;  // a uid that names nothing takes no part
        servers->addObject(server.get());
        if (dispatcher && dispatcher->isServerConnected(uid)) *anyConnected = true;
    }
    return NRef<NArray>(servers.get());
}

bool QDMainWindowController::refuseConnected(NArray* servers, const QString& one, const QString& several) {
    const bool single = servers->count() == 1;
    nlog(kQDMainWindowRemovalTag, this, kNLogLevelDebug, "a computer to remove is connected.");
    const QString title = single ? removalText("Remove computer", "[Qt] Main Window - confirmation title")
                                 : removalText("Remove computers", "[Qt] Main Window - confirmation title");
    NRef<QDPlatformHelper> helper = QDPlatformHelper::shared();
    if (helper)
        helper->systemAlertPanelWithCallback(
            nullptr, removalNString(title).get(), removalNString(single ? one : several).get(),
            removalNString(removalText("OK", "")).get(), nullptr, nullptr, nullptr, kQDAlertStyleInformation);
    return true;
}

void QDMainWindowController::askToRemove(NArray* uids, const QString& title, const QString& message,
                                         const QString& button) {
    NRef<QDPlatformHelper> helper = QDPlatformHelper::shared();
    if (!helper) return;
    NRef<QDMainWindowController> self(this);
    helper->systemAlertPanelWithCallback(
        [self](int32_t result, NObject* context) {
            self->removeServersAlertDidEnd(result, ncast<NArray>(context));
        },
        removalNString(title).get(), removalNString(message).get(), removalNString(button).get(),
        removalNString(removalText("Cancel", "")).get(), nullptr, uids, kQDAlertStyleWarning);
}

void QDMainWindowController::removeServers(NArray* uids) {
    if (!uids || uids->count() == 0) return;
    NRef<QDServerList> shared = list();
    if (!shared) return;
    uint64_t local = 0;
    uint64_t cloud = 0;
    for (uint64_t i = 0; i < uids->count(); ++i) {
        auto* uid = ncast<NString>(uids->objectAtIndexNoRetain(i));
        NRef<QDCommonSettings> server = uid ? shared->findServerWithUid(uid) : nullptr;
        if (!server) continue;
        if (ncast<QDCloudSettings>(server.get()))
            ++cloud;
        else
            ++local;
    }
    if (local && cloud)
        confirmRemoveMixedServers(uids);
    else if (local)
        confirmRemoveLocalServers(uids);
    else if (cloud)
        confirmRemoveCloudServers(uids);
}

void QDMainWindowController::confirmRemoveLocalServers(NArray* uids) {
    bool connected = false;
    NRef<NArray> servers = serversForRemoval(uids, &connected);
    if (servers->count() == 0) return;
    const QString several =
        removalText("Failed to remove the computers because one of the selected computers is connected.",
                    "[Qt] Main Window - confirmation text");
    if (connected) {
        refuseConnected(
            servers.get(),
            removalText("Failed to remove the computer because it is connected. Disconnect the computer and "
                        "try again.",
                        "[Qt] Main Window - confirmation title"),
            several);
        return;
    }
    const bool single = servers->count() == 1;
    const QString title = single ? removalText("Remove computer", "[Qt] Main Window - confirmation title")
                                 : removalText("Remove computers", "[Qt] Main Window - confirmation title");
    const QString question =
        removalFillMarks(removalText("Do you want to remove %N?", "[Qt] Main Window - confirmation text"),
                         {removalNameList(servers.get())});
    askToRemove(uids, title, question, removalText("Remove", "[Desktop] Main Window - confirmation button"));
}

void QDMainWindowController::confirmRemoveCloudServers(NArray* uids) {
    bool connected = false;
    NRef<NArray> servers = serversForRemoval(uids, &connected);
    if (servers->count() == 0) return;
    if (connected) {
        refuseConnected(
            servers.get(),
            removalText("Connected computers cannot be removed. Disconnect the computer, and then try "
                        "removing it again.",
                        "[Qt] Main Window - confirmation text"),
            removalText("Failed to remove the computers because one of the selected computers is connected.",
                        "[Desktop] Main Window - confirmation title"));
        return;
    }
    const QString product = removalProductName();
    const bool single = servers->count() == 1;
    QString title;
    QString message;
    if (single) {
        title = removalFillMarks(
            removalText("Remove computer from %N", "[Qt] Main Window - confirmation title"), {product});
        message = removalWarningLayout(
            removalFillMarks(
                removalText(
                    "If you delete this computer, your %N account will be removed from its Trusted users "
                    "list. You will not be able to connect to the computer remotely without an access "
                    "code.",
                    "[Qt] Main Window - confirmation text"),
                {product}),
            removalFillMarks(
                removalText("Do you want to remove %N?", "[Qt] Main Window - confirmation title"),
                {removalNameList(servers.get())}));
    } else {
        title = removalFillMarks(
            removalText("Remove computers from %N", "[Qt] Main Window - confirmation title"), {product});
        message = removalWarningLayout(
            removalFillMarks(
                removalText(
                    "If you delete these computers, your %N account will be removed from their Trusted "
                    "users lists. You will not be able to connect to the computers remotely without an "
                    "access code.",
                    "[Desktop] Main Window - confirmation text"),
                {product}),
            removalFillMarks(removalText("Do you want to remove %N?", "[Qt] Main Window - confirmation text"),
                             {removalNameList(servers.get())}));
    }
    askToRemove(uids, title, message,
                removalFillMarks(removalText("Remove from %N", "[Desktop] Main Window - confirmation button"),
                                 {product}));
}

void QDMainWindowController::confirmRemoveMixedServers(NArray* uids) {
    bool connected = false;
    NRef<NArray> servers = serversForRemoval(uids, &connected);
    if (servers->count() == 0) return;
    const QString several =
        removalText("Failed to remove the computers because one of the selected computers is connected.",
                    "[Qt] Main Window - confirmation text");
    if (connected) {
        refuseConnected(servers.get(), several, several);
        return;
    }
    uint64_t local = 0;
    uint64_t cloud = 0;
    for (uint64_t i = 0; i < servers->count(); ++i) {
        if (ncast<QDCloudSettings>(servers->objectAtIndexNoRetain(i)))
            ++cloud;
        else
            ++local;
    }
    const QString product = removalProductName();
    const QString title = removalFillMarks(
        removalText("Remove computers from local storage or %N", "[Qt] Main Window - confirmation title"),
        {product});
    const QString message = removalWarningLayout(
        removalFillMarks(
            removalText(
                "If you delete these computers, your %N account will be removed from their Trusted users "
                "lists. You will not be able to connect to the computers remotely without an access code.",
                "[Desktop] Main Window - confirmation text"),
            {product}),
        removalFillMarks(removalText("Do you want to remove the computers (local: %d, %N: %d)?",
                                     "[Qt] Main Window - confirmation text"),
                         {QString::number(local), product, QString::number(cloud)}));
    askToRemove(uids, title, message, removalText("Remove", "[Desktop] Main Window - confirmation button"));
}

void QDMainWindowController::removeServersAlertDidEnd(int32_t result, NArray* uids) {
    nlog(kQDMainWindowRemovalTag, this, kNLogLevelDebug,
         "CALLBACK: system alert panel (removeServers) returns %d.", result);
    if (result != 0 || !uids) {
        nlog(kQDMainWindowRemovalTag, this, kNLogLevelDebug, "cancel.");
        return;
    }
    NRef<QDServerList> shared = list();
    if (!shared) return;
    nlog(kQDMainWindowRemovalTag, this, kNLogLevelDebug, "removing %u server(s).",
         static_cast<uint32_t>(uids->count()));
    // Every confirmation that names a cloud computer warns that it leaves the account for good, so
    // the user's yes takes it out of the account.
    shared->removeServersWithUids(uids, true, true);
}

void QDMainWindowController::removeServer(RFBServerSettings* settings) {
    nlogAction(kQDMainWindowRemovalTag, this, "remove.");
    NRef<NString> uid = settings ? settings->serverUid() : NRef<NString>();
    if (uid) removeServers(NArray::arrayWithObject(uid.get()).get());
}

void QDMainWindowController::removeServersFromGroup(NArray* uids) {
    NRef<QDServerList> shared = list();
    NRef<QDNetScanner> scanner = currentScanner();
    if (!shared || !scanner || !uids || scanner->scannerKind() != 0) return;
    NRef<QDNetScannerStored> all = shared->allServersScanner();
    if (all && static_cast<NObject*>(scanner.get()) == static_cast<NObject*>(all.get())) return;
    NRef<NString> groupUID = scanner->uid();
    if (!groupUID) return;
    for (uint64_t i = 0; i < uids->count(); ++i) {
        auto* uid = ncast<NString>(uids->objectAtIndexNoRetain(i));
        NRef<QDCommonSettings> server = uid ? shared->serverWithUid(uid) : nullptr;
        if (!server) continue;
        NRef<NArray> groups = QDServerList::categoriesOfServer(server.get());
        NRef<NMutableArray> kept = NMutableArray::array();
        for (uint64_t j = 0, n = groups ? groups->count() : 0; j < n; ++j) {
            NObject* group = groups->objectAtIndexNoRetain(j);
            if (!group->isEqual(groupUID.get())) kept->addObject(group);
        }
        shared->setServerCategories(kept.get(), uid, true);
    }
}
