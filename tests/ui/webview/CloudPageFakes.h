// A cloud account the tests set by hand for the cloud info page: its status, addresses and session id,
// and the addresses the page asked the desktop's browser to open.
#pragma once

#include <QHash>
#include <QString>
#include <QStringList>

#include "foundation/containers/NDictionary.h"
#include "foundation/qt/NStringQt.h"
#include "foundation/thread/NNotificationCenter.h"
#include "foundation/thread/NSelectorList.h"
#include "ui/mainwindow/QDInfoPageCloud.h"

namespace cloudpagetest {

class FakeCloud : public QDInfoPageCloudSource {
public:
    int32_t connectionStatus() override { return status; }
    NRef<NString> statusText(int32_t code) override {
        return texts.contains(code) ? NStringQt::stringWithQString(QString(texts.value(code)))
                                    : NRef<NString>();
    }
    NRef<NString> loginURL() override { return text(login); }
    NRef<NString> pageURL() override { return text(page); }
    NRef<NString> sessionID() override { return text(session); }
    bool openURL(NString* address) override {
        opened << NStringQt::toQString(address);
        return true;
    }
    NSelectorList<>* changeObservers() override { return &observers; }

    // A change of the account, told to whoever listens.
    void setStatus(int32_t code) {
        status = code;
        observers.perform();
    }

    int32_t status = 0;
    QHash<int32_t, QString> texts;
    QString login;  // null: none
    QString page;
    QString session;
    QStringList opened;
    NSelectorList<> observers;

private:
    static NRef<NString> text(const QString& value) {
        return value.isNull() ? NRef<NString>() : NStringQt::stringWithQString(QString(value));
    }
};

// Counts the sign-in answers ("gsauthTokens") posted while it listens and keeps the last one.
class SignInAnswers : public NObject {
    N_OBJECT(SignInAnswers)
public:
    static NRef<SignInAnswers> listen() {
        NRef<SignInAnswers> made = nnew<SignInAnswers>();
        NNotificationCenter::defaultCenter()->addObserver(made.get(), &SignInAnswers::received,
                                                          NSTR("gsauthTokens"), nullptr);
        return made;
    }
    void* cast(const char* token) override {
        N_CAST_AS(SignInAnswers)
        return NObject::cast(token);
    }
    void stopListening() { NNotificationCenter::defaultCenter()->removeObserver(this, nullptr, nullptr); }
    static void received(SignInAnswers* self, NRef<NNotification> notification) {
        ++self->count;
        self->last = NRef<NDictionary>(ncast<NDictionary>(notification->object()));
    }
    // The last answer's text value of the key (empty without one).
    QString value(const char* key) {
        auto* text =
            last ? ncast<NString>(last->objectForKeyNoRetain(NString::stringWithUTF8String(key).get()))
                 : nullptr;
        return NStringQt::toQString(text);
    }

    int count = 0;
    NRef<NDictionary> last;

protected:
    ~SignInAnswers() override = default;
};

}  // namespace cloudpagetest
