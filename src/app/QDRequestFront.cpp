#include "app/QDRequestFront.h"

#include <QCoreApplication>
#include <string>
#include <utility>

#include "app/QDDispatcherRequests.h"
#include "foundation/containers/NError.h"
#include "foundation/containers/NNumber.h"
#include "foundation/core/NLog.h"
#include "foundation/io/NAppSettings.h"
#include "foundation/io/NFileManager.h"
#include "foundation/qt/NStringQt.h"
#include "settings/QDConnectionTypes.h"
#include "settings/QDSettingsFromURL.h"
#include "settings/RDPFileImport.h"
#include "settings/VNCLocationImport.h"

namespace {

constexpr char kQDRequestFrontTag[] = "Dispatcher";

NRef<NString> dispatcherArgumentsText(const char* text, const char* comment) {
    return NStringQt::stringWithQString(QCoreApplication::translate("QDDispatcher", text, comment));
}

// A file of the kinds the front imports: ".rdp" and ".vncloc", in any case.
bool isConnectionFile(NString* path) {
    NRef<NString> extension = path->pathExtension()->lowercaseString();
    return extension->isEqual(NSTR("rdp")) || extension->isEqual(NSTR("vncloc"));
}

bool dispatcherArgumentsSameValue(MObject* a, MObject* b) {
    if (!a || !b) return a == b;
    return a->isEqual(b);
}

// Settings keys that decide where a session connects or how it signs in: a link that names a stored
// computer changes them only with the user's agreement.
bool dispatcherArgumentsIsConnectionKey(NString* key, NArray* secretKeys) {
    if (!key) return false;
    if (secretKeys && secretKeys->indexOfObject(key) != NNotFound) return true;
    std::string lower = key->lowercaseString()->stdString(NStringEncodingUTF8);
    for (const char* word : {"address",   "port",           "ssh",      "tsg",        "gateway",     "agent",
                             "cloud",     "user",           "password", "passphrase", "token",       "ticket",
                             "host",      "credential",     "security", "encryption", "certificate", "domain",
                             "serveruid", "connectiontype", "scanned",  "auth",       "uid"})
        if (lower.find(word) != std::string::npos) return true;
    return false;
}

// Every key either settings object holds in memory (saved or not), and their secret keys.
NRef<NMutableArray> dispatcherArgumentsKeysOf(RFBServerSettings* a, RFBServerSettings* b) {
    NRef<NMutableArray> keys = NMutableArray::array();
    auto add = [&](NArray* more) {
        for (uint64_t i = 0; more && i < more->count(); ++i) {
            MObject* key = more->objectAtIndexNoRetain(i);
            if (keys->indexOfObject(key) == NNotFound) keys->addObject(key);
        }
    };
    for (RFBServerSettings* settings : {a, b}) {
        add(settings->dictionary()->allKeys().get());
        add(settings->secretKeys().get());
    }
    return keys;
}

}  // namespace

QDRequestFront::QDRequestFront(QDRequestFrontOwner owner)
    : owner_(std::move(owner)), pending_(NMutableArray::array()) {}

QDDispatcherServerList* QDRequestFront::serverList() const {
    return owner_.serverList ? owner_.serverList() : nullptr;
}

NRef<NKeychain> QDRequestFront::serverKeychain() const {
    QDDispatcherServerList* list = serverList();
    return list ? list->keychain() : NRef<NKeychain>();
}

int32_t QDRequestFront::alert(NString* title, NString* text, NString* first, NString* second) {
    return owner_.showAlert(title, text, first, second);
}

// ---- the queue ----

void QDRequestFront::queueArguments(NArray* arguments) {
    if (!arguments) return;
    if (started_) {
        (void)processArguments(arguments);  // what opened is logged there
        return;
    }
    pending_->addObject(arguments);
}

bool QDRequestFront::hasEmptyArgumentList() {
    for (uint64_t i = 0; i < pending_->count(); ++i) {
        NArray* list = ncast<NArray>(pending_->objectAtIndexNoRetain(i));
        if (list && list->count() == 0) return true;
    }
    return false;
}

bool QDRequestFront::hasQueuedRequest() {
    NRef<NFileManager> files = NFileManager::defaultManager();
    for (uint64_t i = 0; i < pending_->count(); ++i) {
        NArray* list = ncast<NArray>(pending_->objectAtIndexNoRetain(i));
        for (uint64_t j = 0; list && j < list->count(); ++j) {
            const QDArgumentKind kind =
                qdArgumentKind(ncast<NString>(list->objectAtIndexNoRetain(j)), files.get());
            if (kind == QDArgumentKind::kFile || kind == QDArgumentKind::kURL) return true;
        }
    }
    return false;
}

void QDRequestFront::processDelayedArguments() {
    if (started_) return;
    started_ = true;
    nlog(kQDRequestFrontTag, owner_.logObject, kNLogLevelInfo, "processing delayed command line arguments.");
    bool activated = false;
    if (hasEmptyArgumentList()) {
        nlog(kQDRequestFrontTag, owner_.logObject, kNLogLevelInfo, "force activating main window.");
        owner_.activateMainWindow();
        activated = true;
    }
    bool opened = false;
    while (pending_->count() > 0) {
        NRef<NObject> first = pending_->objectAtIndex(0);
        pending_->removeObjectAtIndex(0);
        if (processArguments(ncast<NArray>(first.get()))) opened = true;
    }
    if (opened || activated) return;
    NRef<NAppSettings> settings = NAppSettings::sharedSettings();
    bool show = !settings || !settings->hasObjectForKey(kQDSettingsKeyShowingServerListAtStart) ||
                settings->boolForKey(kQDSettingsKeyShowingServerListAtStart);
    nlog(kQDRequestFrontTag, owner_.logObject, kNLogLevelInfo,
         "no usable command-line arguments, showing main window at startup [%d].", show ? 1 : 0);
    if (show) owner_.activateMainWindow();
}

bool QDRequestFront::processArguments(NArray* arguments) {
    if (!arguments) return false;
    // Debug level only, and redacted: arguments may carry passwords, access codes or tokens.
    nlog(kQDRequestFrontTag, owner_.logObject, kNLogLevelDebug, "processing args: %N.",
         qdRedactedArguments(arguments).get());
    NRef<NFileManager> files = NFileManager::defaultManager();
    NRef<NMutableArray> links = NMutableArray::array();
    bool opened = false;
    for (uint64_t i = 0; i < arguments->count(); ++i) {
        NString* argument = ncast<NString>(arguments->objectAtIndexNoRetain(i));
        switch (qdArgumentKind(argument, files.get())) {
            case QDArgumentKind::kSwitch:
            case QDArgumentKind::kIgnored:
                break;
            case QDArgumentKind::kFile:
                if (openRecordingFile(argument)) opened = true;
                break;
            case QDArgumentKind::kURL:
                links->addObject(argument);
                break;
        }
    }
    for (uint64_t i = 0; i < links->count(); ++i)
        if (processURL(ncast<NString>(links->objectAtIndexNoRetain(i)))) opened = true;
    return opened;
}

// ---- files ----

bool QDRequestFront::openRecordingFile(NString* path) {
    if (!path) return false;
    NRef<NString> extension = path->pathExtension();
    if (extension && (extension->isEqual(NSTR("qdrec")) || extension->isEqual(NSTR("trec")))) {
        owner_.playRecording(path);
        return true;
    }
    NRef<RFBServerSettings> settings = importConnectionFile(path, true);
    if (!settings) {
        if (isConnectionFile(path)) alertFileNotImported(path);  // other files are not ours to open
        return false;
    }
    nlog(kQDRequestFrontTag, owner_.logObject, kNLogLevelInfo, "imported successfully, trying to connect.");
    owner_.connect(settings.get());
    return true;
}

// A file given to open that makes no computer: the user is told why, and nothing connects.
void QDRequestFront::alertFileNotImported(NString* path) {
    const char* text;
    switch (lastImportStatus_.code()) {
        case kQDDispatcherImportUnreadable:
            text = "The file \u201c%1\u201d cannot be read.";
            break;
        case kRDPFileImportBadPort:
            text =
                "The file \u201c%1\u201d names a port that does not exist (ports are 1 to 65535). Nothing "
                "was connected.";
            break;
        case kRDPFileImportBadHost:
            text =
                "The file \u201c%1\u201d names a computer whose name is too long or not a name. Nothing "
                "was connected.";
            break;
        case kRDPFileImportBadDesktopSize:
            text =
                "The file \u201c%1\u201d asks for a desktop size that cannot be (200 to 8192 pixels a "
                "side). Nothing was connected.";
            break;
        default:
            text = "The file \u201c%1\u201d does not name a computer to connect to.";
            break;
    }
    QString name = NStringQt::toQString(path->lastPathComponent().get());
    if (name.size() > 80) name = name.left(79) + QChar(0x2026);
    QString message = QCoreApplication::translate("QDDispatcher", text, "Alert - message").arg(name);
    alert(dispatcherArgumentsText("The file cannot be opened", "Alert - title").get(),
          NStringQt::stringWithQString(std::move(message)).get(), nullptr, nullptr);
}

NRef<RFBServerSettings> QDRequestFront::importConnectionFile(NString* path, bool matchStored) {
    lastImportStatus_ = NResultInvalidArguments;
    if (!path) return nullptr;
    NRef<NString> extension = path->pathExtension()->lowercaseString();
    NRef<NString> name = path->lastPathComponent()->stringByDeletingPathExtension();
    nlog(kQDRequestFrontTag, owner_.logObject, kNLogLevelDebug, "file %N name %N", path, name.get());
    NRef<NKeychain> keychain = serverKeychain();
    NRef<NFileManager> files = NFileManager::defaultManager();
    NRef<RFBServerSettings> settings;
    NResult status = NResultFail;
    bool rdp = extension->isEqual(NSTR("rdp"));
    if (isConnectionFile(path)) {
        NRef<NData> bytes = files ? files->contentsAtPath(path) : nullptr;
        if (!bytes) {
            status = kQDDispatcherImportUnreadable;
        } else if (rdp) {
            NRef<RDPSettings> imported;
            status =
                RDPFileImport::importSettingsFromFile(name.get(), bytes.get(), keychain.get(), &imported);
            settings = NRef<RFBServerSettings>(imported.get());
        } else {
            NRef<RFBSettings> imported;
            status = importVNCLocation(name.get(), bytes.get(), keychain.get(), &imported);
            settings = NRef<RFBServerSettings>(imported.get());
        }
    }
    lastImportStatus_ = status;
    if (status.failed() || !settings) {
        nlog(kQDRequestFrontTag, owner_.logObject, kNLogLevelInfo, "file not imported [%d].", status.code());
        return nullptr;
    }
    if (matchStored && serverList()) {
        NRef<NArray> servers = serverList()->servers();
        NRef<NObject> type = settings->objectForKey(kRFBKeyConnectionType);
        for (uint64_t i = 0; i < servers->count(); ++i) {
            RFBServerSettings* stored = ncast<RFBServerSettings>(servers->objectAtIndexNoRetain(i));
            if (!stored) continue;
            NRef<NObject> storedType = stored->objectForKey(kRFBKeyConnectionType);
            if (!dispatcherArgumentsSameValue(storedType.get(), type.get()) ||
                !dispatcherArgumentsSameValue(stored->name().get(), settings->name().get()) ||
                !dispatcherArgumentsSameValue(stored->address().get(), settings->address().get()))
                continue;
            nlog(kQDRequestFrontTag, owner_.logObject, kNLogLevelInfo,
                 "we already have server with %N name and %N address, using it", stored->name().get(),
                 stored->address().get());
            return NRef<RFBServerSettings>(stored);
        }
    }
    if (serverList()) {
        NRef<NString> unique = serverList()->uniqueNameForServer(name.get(), nullptr);
        settings->setName(unique.get());
        NResult saved = serverList()->saveServer(settings.get());
        if (saved.failed())
            nlog(kQDRequestFrontTag, owner_.logObject, kNLogLevelWarn, "imported computer not saved [%d].",
                 saved.code());
    }
    return settings;
}

// ---- links ----

NRef<RFBServerSettings> QDRequestFront::storedSettingsForLink(RFBServerSettings* stored,
                                                              NDictionary* parameters) {
    // base: the stored computer; plain: what applying a link without parameters of its own does (the
    // protocols fill some keys in any case); asked: the link's parameters applied.
    NRef<RFBServerSettings> base = RFBServerSettings::settingsCopy(stored);
    NRef<RFBServerSettings> plain = RFBServerSettings::settingsCopy(stored);
    NRef<RFBServerSettings> asked = RFBServerSettings::settingsCopy(stored);
    if (!base || !plain || !asked) return nullptr;
    NRef<NMutableDictionary> plainParameters = NMutableDictionary::dictionary();
    for (NString* key : {kQDDispatcherByNameParameter, kQDDispatcherFullscreenParameter}) {
        NRef<NObject> value = parameters ? parameters->objectForKey(key) : nullptr;
        if (value) plainParameters->setObjectForKey(value.get(), key);
    }
    // Secrets read first, so that the comparison below sees what the link replaced.
    for (RFBServerSettings* settings : {base.get(), plain.get(), asked.get()})
        settings->loadSecretsIfNeeded();
    plain->applyURLParameters(plainParameters.get());
    asked->applyURLParameters(parameters);
    NRef<NArray> secretKeys = stored->secretKeys();
    NRef<NMutableArray> viewKeys = NMutableArray::array();
    NRef<NMutableArray> connectionKeys = NMutableArray::array();
    NRef<NMutableArray> keys = dispatcherArgumentsKeysOf(base.get(), asked.get());
    for (uint64_t i = 0; i < keys->count(); ++i) {
        NString* key = ncast<NString>(keys->objectAtIndexNoRetain(i));
        if (!key) continue;
        NRef<NObject> wanted = asked->objectForKey(key);
        if (dispatcherArgumentsIsConnectionKey(key, secretKeys.get())) {
            if (!dispatcherArgumentsSameValue(plain->objectForKey(key).get(), wanted.get()))
                connectionKeys->addObject(key);
        } else if (!dispatcherArgumentsSameValue(base->objectForKey(key).get(), wanted.get())) {
            viewKeys->addObject(key);
        }
    }
    NRef<RFBServerSettings> result = base;
    if (connectionKeys->count() > 0) {
        // Key names only: the values may be secrets.
        nlog(kQDRequestFrontTag, owner_.logObject, kNLogLevelInfo,
             "link changes connection keys of a stored computer: %N.", connectionKeys.get());
        NRef<NString> title =
            dispatcherArgumentsText("Open Link", "[Common] Stored link confirmation - title");
        NRef<NString> format = dispatcherArgumentsText(
            "The link changes how \"%N\" is reached or signed in to. Use these changes for this session "
            "only? "
            "The stored computer is not changed.",
            "[Common] Stored link confirmation - text");
        NRef<NString> text = NString::stringWithFormat(format.get(), stored->name().get());
        NRef<NString> use =
            dispatcherArgumentsText("Use Changes", "[Common] Stored link confirmation - button");
        NRef<NString> ignore =
            dispatcherArgumentsText("Ignore Changes", "[Common] Stored link confirmation - button");
        if (alert(title.get(), text.get(), use.get(), ignore.get()) == 0) {
            nlog(kQDRequestFrontTag, owner_.logObject, kNLogLevelInfo,
                 "connection keys of the link accepted.");
            result = asked;
        } else {
            nlog(kQDRequestFrontTag, owner_.logObject, kNLogLevelInfo,
                 "connection keys of the link ignored.");
        }
    }
    if (result == base) {
        for (uint64_t i = 0; i < viewKeys->count(); ++i) {
            NString* key = ncast<NString>(viewKeys->objectAtIndexNoRetain(i));
            (void)base->setObjectForKey(asked->objectForKey(key).get(), key);  // always 0
        }
    }
    // A session of a link is never saved, so nothing of the link reaches the stored computer.
    (void)result->setObjectForKey(NNumber::numberWithBool(true).get(),
                                  kQDDispatcherDoNotSaveKey);  // always 0
    return result;
}

bool QDRequestFront::processURL(NString* text) {
    NRef<NString> shown = qdRedactedRequestText(text);
    nlog(kQDRequestFrontTag, owner_.logObject, kNLogLevelDebug, "processing URL: [%N].", shown.get());
    QDURLRequest request = qdReadURLRequest(text);
    NRef<NString> title = dispatcherArgumentsText("URL error", "[Common] Invalid URL alert - title");
    if (!request.url) {
        NRef<NString> parseError =
            dispatcherArgumentsText("Parse error", "[Common] Invalid URL alert - error text");
        (void)alert(title.get(), parseError.get());  // one button
        return false;
    }
    NRef<NString> errorText;
    if (request.stored) {
        nlog(kQDRequestFrontTag, owner_.logObject, kNLogLevelInfo, "stored host.");
        if (!request.byName) {
            errorText = dispatcherArgumentsText("Specify the 'byName' parameter.", "[Common] Alert - text");
        } else {
            NRef<RFBServerSettings> stored =
                serverList() ? serverList()->serverWithSameName(request.byName.get()) : nullptr;
            if (!stored) {
                NRef<NString> format =
                    dispatcherArgumentsText("The server '%N' was not found.", "[Common] Alert - text");
                errorText = NString::stringWithFormat(format.get(), request.byName.get());
            } else {
                NRef<RFBServerSettings> settings =
                    storedSettingsForLink(stored.get(), request.parameters.get());
                if (settings) {
                    (void)settings->setObjectForKey(NNumber::numberWithBool(request.fullscreen).get(),
                                                    kRFBServerSettingsKeyViewerStartFullscreen);  // always 0
                    owner_.connect(settings.get());
                    return true;
                }
            }
        }
    } else {
        nlog(kQDRequestFrontTag, owner_.logObject, kNLogLevelInfo, "generate settings and connect");
        NRef<NError> error;
        if (connectSettingsOfURL(request.url.get(), request.fullscreen, &error)) return true;
        nlog(kQDRequestFrontTag, owner_.logObject, kNLogLevelWarn, "settings generation error %N for URL %N.",
             error.get(), shown.get());
        if (error) errorText = error->localizedDescription();
    }
    if (!errorText) {
        NRef<NString> format = dispatcherArgumentsText("URL %N cannot be opened.", "[Common] Alert - text");
        errorText = NString::stringWithFormat(format.get(), shown.get());
    }
    NRef<NString> errorTitle = dispatcherArgumentsText("URL error", "Invalid URL - title");
    (void)alert(errorTitle.get(), errorText.get());  // one button
    return false;
}

bool QDRequestFront::connectSettingsOfURL(NURL* url, bool fullscreen, NRef<NError>* error) {
    uint32_t flags = 0;
    QDSettingsFromURLOptions options;
    NRef<NKeychain> keychain = serverKeychain();
    options.keychain = keychain.get();
    NRef<RFBServerSettings> settings = QDSettingsFromURL::settingsWithURLString(url, error, &flags, options);
    if (!settings) return false;
    (void)settings->setObjectForKey(NNumber::numberWithBool(true).get(),
                                    kQDDispatcherDoNotSaveKey);  // always 0
    (void)settings->setObjectForKey(NNumber::numberWithBool(fullscreen).get(),
                                    kRFBServerSettingsKeyViewerStartFullscreen);  // always 0
    if (flags & kQDSettingsFromURLFileTransfer)
        owner_.connectFileTransfer(settings.get());
    else
        owner_.connect(settings.get());
    return true;
}

// ---- the main window's quick-connect field ----

NRef<NString> QDRequestFront::openTypedAddress(NString* typed) {
    NRef<NString> text = typed ? NRef<NString>(typed->stringByTrimmingWhitespace().get()) : nullptr;
    NRef<NString> shown = qdRedactedRequestText(text.get());
    NRef<NFileManager> files = NFileManager::defaultManager();
    const QDTypedAddressKind kind = qdTypedAddressKind(text.get(), files.get());
    nlog(kQDRequestFrontTag, owner_.logObject, kNLogLevelDebug, "typed address [%N], kind %d.", shown.get(),
         static_cast<int>(kind));
    NRef<NString> format;
    switch (kind) {
        case QDTypedAddressKind::kEmpty:
            return nullptr;
        case QDTypedAddressKind::kFile:
            if (openRecordingFile(text.get())) return nullptr;
            format = dispatcherArgumentsText(
                "\"%N\" is neither a recording nor a connection file (.rdp, .vncloc).",
                "[Common] Quick connect - error text");
            break;
        case QDTypedAddressKind::kURL:
            (void)processURL(text.get());  // its errors are shown there
            return nullptr;
        case QDTypedAddressKind::kQuickConnect:
            (void)openQuickConnectText(
                qdTypedQuickConnectText(text.get()).get());  // its errors are shown there
            return nullptr;
        case QDTypedAddressKind::kBadLink:
            format = dispatcherArgumentsText(
                "The link \"%N\" cannot be read: check its host and its port, a number from 0 to 65535.",
                "[Common] Quick connect - error text");
            break;
        case QDTypedAddressKind::kUnreadable:
            format = dispatcherArgumentsText(
                "\"%N\" is neither a link nor a quick-connect text. Type a link such as vnc://host:5901, "
                "host::5901, or the address, the protocol (VNC, RDP or TARN) and the port, such as \"host "
                "VNC 5901\".",
                "[Common] Quick connect - error text");
            break;
    }
    nlog(kQDRequestFrontTag, owner_.logObject, kNLogLevelInfo, "typed address not opened [%N].", shown.get());
    return NString::stringWithFormat(format.get(), shown.get());
}

bool QDRequestFront::openQuickConnectText(NString* text) {
    QDQuickConnectText quick = qdParseQuickConnectString(text);
    if (quick.status.failed()) return false;
    NRef<NString> shown = qdRedactedRequestText(text);
    if (serverList() && serverList()->cloudServerWithUid(text)) {
        nlog(kQDRequestFrontTag, owner_.logObject, kNLogLevelInfo, "quick connect to a cloud computer [%N].",
             shown.get());
        owner_.connectToServer(text);
        return true;
    }
    // The address is a host: the session is the one a link of the protocol's scheme to it opens.
    NRef<NString> type = quick.connection->connectionType();
    NString* scheme = NSTR("vnc");
    if (type && type->isEqual(kQDConnectionTypeRDP))
        scheme = NSTR("rdp");
    else if (type && type->isEqual(kQDConnectionTypeQDP))
        scheme = NSTR("tarn");
    const int64_t port = quick.connection->port();
    NRef<NNumber> portNumber = port > 0 ? NNumber::numberWithLongLong(port) : nullptr;
    NRef<NURL> url = NURL::URLWithComponents(scheme, quick.address.get(), portNumber.get(), nullptr, nullptr,
                                             nullptr, nullptr);
    NRef<NError> error;
    nlog(kQDRequestFrontTag, owner_.logObject, kNLogLevelInfo, "quick connect to [%N].", shown.get());
    if (url && connectSettingsOfURL(url.get(), false, &error)) return true;
    nlog(kQDRequestFrontTag, owner_.logObject, kNLogLevelWarn, "settings generation error %N for [%N].",
         error.get(), shown.get());
    NRef<NString> errorText = error ? error->localizedDescription() : nullptr;
    if (!errorText) {
        NRef<NString> format =
            dispatcherArgumentsText("\"%N\" cannot be opened.", "[Common] Quick connect - error text");
        errorText = NString::stringWithFormat(format.get(), shown.get());
    }
    NRef<NString> title = dispatcherArgumentsText("Quick connect error", "[Common] Quick connect - title");
    (void)alert(title.get(), errorText.get());  // one button
    return false;
}
