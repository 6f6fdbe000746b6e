// What the settings-window tests share: the process's server list over a storage folder of the
// tests' own (every test leaves it without stored items), the cloud policy switched for one test,
// a counter of a notification, and the answering of the message boxes the windows ask with.
#pragma once

#include <gtest/gtest.h>

#include <QApplication>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QString>
#include <QTimer>
#include <mutex>
#include <string>
#include <vector>

#include "foundation/containers/NArray.h"
#include "foundation/containers/NData.h"
#include "foundation/io/NAppSettings.h"
#include "foundation/thread/NNotificationCenter.h"
#include "peers/XvfbDisplay.h"
#include "security/NKeychainGeneric.h"
#include "servers/QDServerList.h"
#include "servers/QDServerStorage.h"
#include "settings/QDCommonCredential.h"
#include "settings/QDConnectionTypes.h"
#include "settings/QDGatewaySettings.h"
#include "settings/QDGlobalPolicy.h"
#include "settings/RFBServerSettings.h"
#include "settings/RFBServerSettingsKeys.h"
#include "support/QtTestSupport.h"
#include "support/SharedServerListSupport.h"
#include "support/TestFiles.h"

namespace preferencestest {

// The program's application settings store (offered in place of the plain property-list store at
// start-up, TestEnvironment.cpp): the same store, which while recording also notes every write, in
// order: the key of each value set or removed, and "(written)" for each write of the file.
class RecordingAppSettings final : public NAppSettingsGeneric {
    N_OBJECT(RecordingAppSettings)
public:
    static NObject* create() { return new RecordingAppSettings(); }
    void* cast(const char* token) override {
        N_CAST_AS(RecordingAppSettings)
        return NAppSettingsGeneric::cast(token);
    }
    void setObjectForKey(MObject* value, NString* key) override {
        note(key && key->UTF8String() ? key->UTF8String() : "(no key)");
        NAppSettingsGeneric::setObjectForKey(value, key);
    }
    NResult synchronize(NResult* status = nullptr) override {
        note("(written)");
        return NAppSettingsGeneric::synchronize(status);
    }
    void startRecording() {
        std::lock_guard<std::mutex> guard(mutex_);
        writes_.clear();
        recording_ = true;
    }
    // The writes since startRecording, in order; recording stops.
    std::vector<std::string> stopRecording() {
        std::lock_guard<std::mutex> guard(mutex_);
        recording_ = false;
        return writes_;
    }

protected:
    ~RecordingAppSettings() override = default;

private:
    void note(const std::string& what) {
        std::lock_guard<std::mutex> guard(mutex_);
        if (recording_) writes_.push_back(what);
    }
    std::mutex mutex_;
    bool recording_ = false;
    std::vector<std::string> writes_;
};

// The shared settings as the recording store (null when another store is in place).
inline RecordingAppSettings* recordingSettings() {
    NRef<NAppSettings> settings = NAppSettings::sharedSettings();
    return ncast<RecordingAppSettings>(settings.get());
}

// The whole screen of the tests' X display, as the X server has it.
bool screenshot(peers::XvfbDisplay::Screenshot* shot);

// The process's server list, started once over a storage folder that lives as long as the program.
inline QDServerList* sharedServerList() {
    static TempFolder folder("ui-preferences-storage");
    static QDServerList* list = startSharedServerList(folder, "preferences-device");
    return list;
}

inline NRef<QDServerStorage> sharedStorage() {
    return sharedServerList()->storage();
}

// Removes every stored SSH server, RD gateway and shared credential.
inline void removeStoredItems() {
    NRef<QDServerStorage> storage = sharedStorage();
    if (!storage) return;
    auto uids = [](NArray* items) {
        std::vector<NRef<NString>> found;
        for (uint64_t i = 0; items && i < items->count(); ++i) {
            NObject* item = items->objectAtIndexNoRetain(i);
            if (QDGatewaySettings* gateway = ncast<QDGatewaySettings>(item)) found.push_back(gateway->uid());
            if (QDCommonCredential* credential = ncast<QDCommonCredential>(item))
                found.push_back(credential->uid());
        }
        return found;
    };
    for (const NRef<NString>& uid : uids(storage->sshServers().get()))
        (void)storage->removeSSHServer(uid.get());
    for (const NRef<NString>& uid : uids(storage->rdGateways().get()))
        (void)storage->removeRDGateway(uid.get());
    for (const NRef<NString>& uid : uids(storage->commonCredentials().get()))
        (void)storage->removeCommonCredential(uid.get());
}

// A stored shared credential with the values.
inline NRef<QDCommonCredential> storeCredential(const char* name, const char* user, const char* password) {
    NRef<QDServerStorage> storage = sharedStorage();
    NRef<QDCommonCredential> credential =
        QDCommonCredential::credentialWithKeychain(storage->keychain().get());
    (void)credential->setObjectForKey(NString::stringWithUTF8String(name).get(),
                                      kQDCredentialKeyName);  // always 0
    (void)credential->setObjectForKey(NString::stringWithUTF8String(user).get(), kQDCredentialKeyUsername);
    (void)credential->setObjectForKey(NString::stringWithUTF8String(password).get(),
                                      kQDCredentialKeyPassword);
    EXPECT_EQ(NResultOK, storage->saveCommonCredential(credential.get()).code());
    return credential;
}

// A stored computer named `name` that uses the shared credential; removed with `removeComputer`.
inline NRef<RFBServerSettings> storeComputerUsingCredential(const char* name,
                                                            QDCommonCredential* credential) {
    QDServerList* list = sharedServerList();
    NRef<RFBServerSettings> computer = RFBServerSettings::settingsWithConnectionType(
        kQDConnectionTypeVNC, NString::stringWithUTF8String(name).get(), NSTR("127.0.0.1"),
        list->keychain().get());
    EXPECT_TRUE(computer);
    if (!computer) return computer;
    (void)computer->setObjectForKey(credential->uid().get(), kRFBKeyCommonCredentialUID);  // a plain value
    NResult status = NResultOK;
    (void)list->storeServer(computer.get(), &status);  // the groups it joined: none here
    EXPECT_EQ(status.code(), NResultOK);
    return computer;
}

inline void removeComputer(RFBServerSettings* computer) {
    if (computer) sharedServerList()->removeServerWithUid(computer->serverUid().get(), false);
}

// Switches the cloud policy for the life of the object, then back.
using CloudPolicy = CloudAllowedGuard;

// Counts a notification (any object) while it lives, and remembers the last object.
class NotificationCounter : public NObject {
    N_OBJECT(NotificationCounter)
public:
    explicit NotificationCounter(NString* name) {
        NNotificationCenter::defaultCenter()->addObserver(this, &NotificationCounter::heard, name, nullptr);
    }
    void* cast(const char* token) override {
        N_CAST_AS(NotificationCounter)
        return NObject::cast(token);
    }
    void stop() { NNotificationCenter::defaultCenter()->removeObserver(this, nullptr, nullptr); }
    void heard(NRef<NNotification> notification) {
        ++count;
        lastObject = NRef<NObject>(notification->object());
    }
    int count = 0;
    NRef<NObject> lastObject;

protected:
    ~NotificationCounter() override = default;
};

// Answers the message boxes that open while it lives, one answer each, in order: the button with the
// text is clicked. What each box said is kept ("title|text").
class MessageBoxAnswerer {
public:
    explicit MessageBoxAnswerer(std::vector<QString> answers) : answers_(std::move(answers)) {
        QObject::connect(&timer_, &QTimer::timeout, [this] { look(); });
        timer_.start(10);
    }
    const std::vector<QString>& asked() const { return asked_; }
    bool allAnswered() const { return asked_.size() >= answers_.size(); }

private:
    void look() {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (!box || !box->isVisible() || box == last_) return;
        last_ = box;
        asked_.push_back(box->windowTitle() + QLatin1Char('|') + box->text());
        const size_t index = asked_.size() - 1;
        if (index >= answers_.size()) return;  // left open: the test fails on its own check
        for (QAbstractButton* button : box->buttons())
            if (button->text() == answers_[index]) {
                button->click();
                return;
            }
        ADD_FAILURE() << "no button " << answers_[index].toStdString();
        box->reject();
    }

    QTimer timer_;
    std::vector<QString> answers_;
    std::vector<QString> asked_;
    QPointer<QMessageBox> last_;  // null once that box is gone
};

}  // namespace preferencestest
