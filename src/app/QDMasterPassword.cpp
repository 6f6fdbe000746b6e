#include "app/QDMasterPassword.h"

#include <QCoreApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <string>

#include "app/QDPlatformHelper.h"
#include "foundation/NClassFactory.h"
#include "foundation/containers/NData.h"
#include "foundation/containers/NDictionary.h"
#include "foundation/core/NLog.h"
#include "foundation/core/NRandom.h"
#include "foundation/io/NAppSettings.h"
#include "foundation/thread/NRunLoop.h"
#include "foundation/thread/NThread.h"
#include "security/NCrypto.h"
#include "security/NKeychain.h"
#include "security/NMD5.h"

namespace {

constexpr char kQDMasterPasswordTag[] = "MasterPassword";
constexpr char kQDMasterPasswordRequesterTag[] = "MasterPwdRequester";
#define kQDMasterPasswordKey NSTR("masterPassword")
constexpr char kQDMasterPasswordLegacySalt[] = "mintyorangeflakes";
constexpr char kQDMasterPasswordPrefix[] = "pbkdf2-sha256";
constexpr uint64_t kQDMasterPasswordSaltLength = 16;
constexpr uint64_t kQDMasterPasswordDigestLength = 32;
// How often an open requester looks whether the wait after a wrong password has passed.
constexpr int kQDMasterPasswordWaitTickMilliseconds = 250;

// Lower-case hexadecimal digits (the only form this controller writes) as bytes; false for anything else.
bool masterPasswordFromHex(const std::string& text, std::string* bytes) {
    if (text.find_first_not_of("0123456789abcdef") != std::string::npos) return false;
    NRef<NData> data = NData::dataWithHexCString(text.c_str());
    if (!data) return false;
    *bytes = data->stdString();
    return true;
}

// Compares without leaving early, so the time taken tells nothing of where two texts differ.
bool masterPasswordSameText(const std::string& a, const std::string& b) {
    if (a.size() != b.size()) return false;
    unsigned char difference = 0;
    for (size_t i = 0; i < a.size(); ++i) difference |= static_cast<unsigned char>(a[i] ^ b[i]);
    return difference == 0;
}

NRef<NMutableData> masterPasswordDerive(NString* password, const std::string& salt, int32_t iterations) {
    const char* text = password ? password->UTF8String() : "";
    NRef<NData> passwordData = NData::dataWithBytes(text, std::strlen(text));
    NRef<NData> saltData = NData::dataWithBytes(salt.data(), salt.size());
    return NCrypto::pbkdf2(passwordData.get(), saltData.get(), iterations, kQDMasterPasswordDigestLength);
}

// Whether the password matches a stored slow digest; false for anything malformed.
bool masterPasswordMatchesSlowForm(NString* password, const std::string& stored) {
    // pbkdf2-sha256$<iterations>$<salt>$<digest>
    size_t first = stored.find('$');
    size_t second = first == std::string::npos ? first : stored.find('$', first + 1);
    size_t third = second == std::string::npos ? second : stored.find('$', second + 1);
    if (third == std::string::npos || stored.compare(0, first, kQDMasterPasswordPrefix) != 0) return false;
    std::string count = stored.substr(first + 1, second - first - 1);
    if (count.empty() || count.size() > 9 || count.find_first_not_of("0123456789") != std::string::npos)
        return false;
    int32_t iterations = int32_t(std::strtol(count.c_str(), nullptr, 10));
    std::string salt;
    std::string digest;
    if (iterations < 1 || !masterPasswordFromHex(stored.substr(second + 1, third - second - 1), &salt) ||
        !masterPasswordFromHex(stored.substr(third + 1), &digest) || salt.empty() ||
        digest.size() != kQDMasterPasswordDigestLength)
        return false;
    NRef<NMutableData> derived = masterPasswordDerive(password, salt, iterations);
    if (!derived) return false;
    return masterPasswordSameText(
        std::string(reinterpret_cast<const char*>(derived->bytes()), size_t(derived->length())), digest);
}

// Whether the password matches a stored form, the slow digest or the earlier one. Reads nothing but its
// arguments: any thread.
bool masterPasswordMatchesStored(NString* password, const std::string& stored) {
    if (stored.compare(0, sizeof(kQDMasterPasswordPrefix) - 1, kQDMasterPasswordPrefix) == 0)
        return masterPasswordMatchesSlowForm(password, stored);
    return masterPasswordSameText(QDMasterPasswordController::legacyStoredForm(password)->UTF8String(),
                                  stored);
}

// The slow part of a change of the master password, on a thread of its own: the check of the current
// password against the stored form and the digest of the new password. Everything it reads is set
// before the thread starts; what it found goes back to the main run loop, which calls `finish`.
class QDMasterPasswordChange : public NObject {
    N_OBJECT(QDMasterPasswordChange)
public:
    void* cast(const char* token) override {
        N_CAST_AS(QDMasterPasswordChange)
        return NObject::cast(token);
    }
    std::string stored;  // the stored form; empty: no password is set, nothing to check
    NRef<NString> current;
    NRef<NString> replacement;
    int32_t iterations = kQDMasterPasswordIterations;
    std::function<void(bool matched, NString* form)> finish;  // GUI thread

    void run() {
        matched_ = stored.empty() || masterPasswordMatchesStored(current.get(), stored);
        if (matched_ && replacement && replacement->length() > 0)
            form_ = QDMasterPasswordController::storedFormForPassword(replacement.get(), iterations);
        NRunLoop::performOnMainThread(
            NSelectorBase::selectorWithMethod(this, &QDMasterPasswordChange::done).get(), false);
    }

private:
    void done() {
        std::function<void(bool, NString*)> call = std::move(finish);
        if (call) call(matched_, form_.get());
    }
    bool matched_ = false;
    NRef<NString> form_;
};

QString masterPasswordTitle() {
    NRef<NString> name = QDPlatformHelper::productName();
    return QCoreApplication::translate("QDMasterPasswordRequester", "%1 Master Password",
                                       "[Qt] Master Password - title")
        .arg(QString::fromUtf8(name->UTF8String()));
}

NRef<NString> masterPasswordNString(const QString& text) {
    return NString::stringWithUTF8String(text.toUtf8().constData());
}

}  // namespace

NObject* QDMasterPasswordController::create() {
    return new QDMasterPasswordController();
}

QDMasterPasswordController::QDMasterPasswordController() {
    nlog(kQDMasterPasswordTag, this, kNLogLevelDebug, "constructor.");
}

QDMasterPasswordController::~QDMasterPasswordController() {
    // An open requester outliving the controller would reach it through its pointer.
    if (QCoreApplication::instance()) closeRequester();
}

void QDMasterPasswordController::closeRequester() {
    delete requester_.data();
}

void* QDMasterPasswordController::cast(const char* token) {
    N_CAST_AS(QDMasterPasswordController)
    return NObject::cast(token);
}

NRef<QDMasterPasswordController> QDMasterPasswordController::shared() {
    NRef<NClassFactory> factory = NClassFactory::shared();
    return factory->singletonAs<QDMasterPasswordController>(QDMasterPasswordController::kClass);
}

void QDMasterPasswordController::setSettings(NAppSettings* settings) {
    settings_ = NRef<NAppSettings>(settings);
}

NRef<NAppSettings> QDMasterPasswordController::settings() {
    return settings_ ? settings_ : NAppSettings::sharedSettings();
}

void QDMasterPasswordController::setClock(std::function<int64_t()> nowMilliseconds) {
    clock_ = std::move(nowMilliseconds);
}

int64_t QDMasterPasswordController::waitAfterFailures(int32_t failures) {
    if (failures <= 0) return 0;
    int64_t wait = kQDMasterPasswordFirstWaitMilliseconds;
    for (int32_t i = 1; i < failures && wait < kQDMasterPasswordLongestWaitMilliseconds; ++i) wait *= 2;
    return std::min(wait, kQDMasterPasswordLongestWaitMilliseconds);
}

int64_t QDMasterPasswordController::nowMilliseconds() const {
    if (clock_) return clock_();
    return int64_t(std::chrono::duration_cast<std::chrono::milliseconds>(
                       std::chrono::steady_clock::now().time_since_epoch())
                       .count());
}

int64_t QDMasterPasswordController::remainingWaitMilliseconds() {
    if (failures_ == 0) return 0;
    return std::max<int64_t>(0, retryAt_ - nowMilliseconds());
}

bool QDMasterPasswordController::isSet() {
    NRef<NAppSettings> store = settings();
    NRef<NString> stored = store ? store->stringForKey(kQDMasterPasswordKey) : nullptr;
    return stored && stored->length() > 0;
}

bool QDMasterPasswordController::isUnlocked() {
    return !isSet() || (requesterShown_ && unlocked_);
}

NRef<NString> QDMasterPasswordController::legacyStoredForm(NString* password) {
    NRef<NString> salted = NString::stringWithFormat(NSTR("%s%s"), password ? password->UTF8String() : "",
                                                     kQDMasterPasswordLegacySalt);
    return NRef<NString>(NMD5::hexStringWithString(salted.get(), true).get());
}

NRef<NString> QDMasterPasswordController::storedFormForPassword(NString* password, int32_t iterations) {
    uint8_t salt[kQDMasterPasswordSaltLength];
    if (!nrandomBytes(salt, sizeof(salt)).isOK()) return nullptr;
    std::string saltText(reinterpret_cast<const char*>(salt), sizeof(salt));
    NRef<NMutableData> derived = masterPasswordDerive(password, saltText, iterations);
    if (!derived) return nullptr;
    NRef<NData> saltData = NData::dataWithBytes(salt, sizeof(salt));
    return NString::stringWithFormat(NSTR("%s$%d$%N$%N"), kQDMasterPasswordPrefix, iterations,
                                     saltData->hexString().get(), derived->hexString().get());
}

bool QDMasterPasswordController::verify(NString* password) {
    NRef<NAppSettings> store = settings();
    NRef<NString> stored = store ? store->stringForKey(kQDMasterPasswordKey) : nullptr;
    if (!stored || stored->length() == 0) return false;
    const int64_t waiting = remainingWaitMilliseconds();
    if (waiting > 0) {
        nlog(kQDMasterPasswordTag, this, kNLogLevelInfo, "check refused: %lld ms left to wait.",
             static_cast<long long>(waiting));
        return false;
    }
    std::string storedText = stored->UTF8String();
    bool matches = false;
    bool legacy = false;
    if (storedText.compare(0, sizeof(kQDMasterPasswordPrefix) - 1, kQDMasterPasswordPrefix) == 0) {
        matches = masterPasswordMatchesSlowForm(password, storedText);
    } else {
        // The old form: exact, case-sensitive, as earlier versions compared it.
        matches = masterPasswordSameText(legacyStoredForm(password)->UTF8String(), storedText);
        legacy = matches;
    }
    if (!matches) {
        ++failures_;
        const int64_t wait = waitAfterFailures(failures_);
        retryAt_ = nowMilliseconds() + wait;
        nlog(kQDMasterPasswordTag, this, kNLogLevelInfo,
             "wrong password (%d in a row), next check in %lld ms.", failures_, static_cast<long long>(wait));
        return false;
    }
    failures_ = 0;
    retryAt_ = 0;
    if (legacy && !setPassword(password))
        nlog(kQDMasterPasswordTag, this, kNLogLevelWarn, "stored password form not renewed.");
    unlocked_ = requesterShown_;
    requester_ = nullptr;  // a requester that verified closes itself
    return true;
}

bool QDMasterPasswordController::matches(NString* password) {
    NRef<NAppSettings> store = settings();
    NRef<NString> stored = store ? store->stringForKey(kQDMasterPasswordKey) : nullptr;
    if (!stored || stored->length() == 0 || !password) return false;
    return masterPasswordMatchesStored(password, stored->UTF8String());
}

bool QDMasterPasswordController::setPassword(NString* password) {
    if (!password || password->length() == 0) return storeForm(nullptr);
    NRef<NString> stored = storedFormForPassword(password, iterations_);
    if (!stored) {
        nlog(kQDMasterPasswordTag, this, kNLogLevelWarn, "no random salt: password not stored.");
        return false;
    }
    return storeForm(stored.get());
}

void QDMasterPasswordController::changePassword(NString* current, NString* replacement,
                                                std::function<void(bool matched, bool written)> done) {
    NRef<NAppSettings> store = settings();
    NRef<NString> stored = store ? store->stringForKey(kQDMasterPasswordKey) : nullptr;
    NRef<QDMasterPasswordChange> change = nnew<QDMasterPasswordChange>();
    change->stored = stored ? stored->UTF8String() : "";
    // Private copies: the thread reads them while the editor's texts may change.
    change->current = NString::stringWithUTF8String(current ? current->UTF8String() : "");
    if (replacement) change->replacement = NString::stringWithUTF8String(replacement->UTF8String());
    change->iterations = iterations_;
    const bool removes = !replacement || replacement->length() == 0;
    NRef<QDMasterPasswordController> self(this);
    change->finish = [self, removes, done](bool matched, NString* form) {
        bool written = false;
        if (!matched) {
            nlog(kQDMasterPasswordTag, self.get(), kNLogLevelInfo,
                 "change refused: the current password is wrong.");
        } else if (!removes && !form) {
            nlog(kQDMasterPasswordTag, self.get(), kNLogLevelWarn, "no random salt: password not stored.");
        } else {
            written = self->storeForm(removes ? nullptr : form);
        }
        if (done) done(matched, written);
    };
    NRef<NThread> thread = NThread::detachNewThread(
        NSelectorBase::selectorWithMethod(change.get(), &QDMasterPasswordChange::run).get(),
        "MasterPasswordCheck", 1);
    if (thread) {
        thread->start();
        return;
    }
    nlog(kQDMasterPasswordTag, this, kNLogLevelWarn, "no thread for the check: checking here.");
    change->run();
}

bool QDMasterPasswordController::storeForm(NString* form) {
    NRef<NAppSettings> store = settings();
    if (!store) return false;
    if (form) {
        nlog(kQDMasterPasswordTag, this, kNLogLevelDebug, "pw hash: <REDACTED>.");
        store->setObjectForKey(form, kQDMasterPasswordKey);
    } else {
        store->removeObjectForKey(kQDMasterPasswordKey);
    }
    NResult written = store->synchronize();
    if (!written.isOK())
        nlog(kQDMasterPasswordTag, this, kNLogLevelWarn, "settings not written [%d].", written.code());
    return written.isOK();
}

void QDMasterPasswordController::resetCredentialsAndPassword() {
    nlog(kQDMasterPasswordTag, this, kNLogLevelDebug, "resetting credentials and master password.");
    if (credentialsReset_) {
        credentialsReset_();
    } else if (NRef<NKeychain> keychain = NKeychain::sharedKeychain()) {
        // Every keychain item is a credential of some kind: all of them go.
        NRef<NDictionary> everything = NDictionary::dictionary();
        NResult removed = keychain->removeItemsMatching(everything.get());
        if (!removed.isOK())
            nlog(kQDMasterPasswordTag, this, kNLogLevelWarn, "credentials not removed [%d].", removed.code());
    }
    (void)setPassword(nullptr);  // a failed write is logged inside
    unlocked_ = requesterShown_;
}

void QDMasterPasswordController::showRequester() {
    if (requester_ && requesterShown_) {
        requester_->raise();
        requester_->show();
        requester_->activateWindow();
    } else {
        requester_ = new QDMasterPasswordRequester(this);
        requester_->raise();
        requester_->show();
    }
    requesterShown_ = true;
}

void QDMasterPasswordController::runStartAction() {
    if (startAction_) startAction_();
}

QDMasterPasswordRequester::QDMasterPasswordRequester(QDMasterPasswordController* controller)
    : controller_(controller),
      password_(new QLineEdit(this)),
      enter_(new QPushButton(this)),
      quit_(new QPushButton(this)),
      forgot_(new QPushButton(this)),
      wait_(new QLabel(this)),
      waitTimer_(new QTimer(this)) {
    setObjectName(QStringLiteral("QDMasterPasswordRequester"));
    setAttribute(Qt::WA_DeleteOnClose);
    setModal(true);
    setSizeGripEnabled(false);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setWindowFlags((windowFlags() | Qt::MSWindowsFixedSizeDialogHint) & ~Qt::WindowContextHelpButtonHint);
    setWindowTitle(masterPasswordTitle());
    NRef<NString> name = QDPlatformHelper::productName();
    auto* label = new QLabel(
        tr("%1 is password-protected. Enter the master password:", "[Qt] Master Password - message")
            .arg(QString::fromUtf8(name->UTF8String())),
        this);
    password_->setEchoMode(QLineEdit::Password);
    password_->setObjectName(QStringLiteral("masterPasswordField"));
    forgot_->setText(tr("Forgot password", "[Qt] Master Password - button"));
    quit_->setText(tr("Quit", "[Qt] Master Password - button"));
    enter_->setText(tr("Enter", "[Qt] Master Password - button"));
    enter_->setDefault(true);
    auto* row = new QHBoxLayout;
    row->addStretch();
    row->addWidget(forgot_);
    row->addWidget(quit_);
    row->addWidget(enter_);
    wait_->setObjectName(QStringLiteral("masterPasswordWait"));
    wait_->hide();
    waitTimer_->setInterval(kQDMasterPasswordWaitTickMilliseconds);
    connect(waitTimer_, &QTimer::timeout, this, &QDMasterPasswordRequester::refreshWait);
    auto* column = new QVBoxLayout;
    column->addWidget(label);
    column->addWidget(password_);
    column->addWidget(wait_);
    column->addLayout(row);
    auto* outer = new QHBoxLayout(this);
    outer->addLayout(column);
    connect(enter_, &QPushButton::clicked, this, &QDMasterPasswordRequester::enterAction);
    connect(quit_, &QPushButton::clicked, this, &QDMasterPasswordRequester::quitAction);
    connect(forgot_, &QPushButton::clicked, this, &QDMasterPasswordRequester::forgotAction);
    connect(this, &QDialog::finished, this, &QDMasterPasswordRequester::finishedSlot);
}

void QDMasterPasswordRequester::finishAnswered() {
    done_ = true;  // before closing: the finished signal must not quit
    close();       // deletes the window (WA_DeleteOnClose)
    controller_->runStartAction();
}

void QDMasterPasswordRequester::enterAction() {
    nlog(kQDMasterPasswordRequesterTag, nullptr, kNLogLevelDebug, "enter.");
    if (controller_->remainingWaitMilliseconds() > 0) {
        refreshWait();  // Enter is off while the wait runs; a Return in the field ends here
        return;
    }
    NRef<NString> typed = masterPasswordNString(password_->text());
    if (controller_->verify(typed.get())) {
        nlog(kQDMasterPasswordRequesterTag, nullptr, kNLogLevelDebug, "SUCCESS.");
        finishAnswered();
        return;
    }
    nlog(kQDMasterPasswordRequesterTag, nullptr, kNLogLevelDebug, "FAIL.");
    NRef<QDPlatformHelper> helper = QDPlatformHelper::shared();
    NRef<NString> title = masterPasswordNString(masterPasswordTitle());
    NRef<NString> text =
        masterPasswordNString(tr("The master password is wrong.", "[Qt] Master Password - message"));
    if (helper)
        (void)helper->showAlert(title.get(), text.get(), NSTR("OK"), nullptr, nullptr, kQDAlertStyleCritical);
    password_->selectAll();
    refreshWait();
}

void QDMasterPasswordRequester::refreshWait() {
    const int64_t left = controller_->remainingWaitMilliseconds();
    const bool waiting = left > 0;
    enter_->setEnabled(!waiting);
    password_->setReadOnly(waiting);
    if (waiting) {
        const int seconds = int((left + 999) / 1000);
        wait_->setText(seconds == 1
                           ? tr("Try again in 1 second.", "[Qt] Master Password - message")
                           : tr("Try again in %1 seconds.", "[Qt] Master Password - message").arg(seconds));
        wait_->show();
        if (!waitTimer_->isActive()) waitTimer_->start();
        return;
    }
    waitTimer_->stop();
    if (wait_->isVisible()) {
        wait_->hide();
        password_->setFocus(Qt::OtherFocusReason);
    }
}

void QDMasterPasswordRequester::quitAction() {
    nlog(kQDMasterPasswordRequesterTag, nullptr, kNLogLevelDebug, "quit.");
    QCoreApplication::quit();
}

void QDMasterPasswordRequester::forgotAction() {
    nlog(kQDMasterPasswordRequesterTag, nullptr, kNLogLevelDebug, "forgot.");
    NRef<QDPlatformHelper> helper = QDPlatformHelper::shared();
    NRef<NString> title = masterPasswordNString(tr("Reset password", "[Qt] Master Password - title"));
    NRef<NString> text = masterPasswordNString(
        tr("All your stored passwords will be reset.", "[Qt] Master Password - message"));
    NRef<NString> cancel = masterPasswordNString(tr("Cancel", "[Qt] Confirmation button"));
    int32_t answer = helper ? helper->showAlert(title.get(), text.get(), NSTR("OK"), cancel.get(), nullptr,
                                                kQDAlertStyleWarning)
                            : 1;
    if (answer != 0) {
        nlog(kQDMasterPasswordRequesterTag, nullptr, kNLogLevelDebug, "cancel.");
        return;
    }
    nlog(kQDMasterPasswordRequesterTag, nullptr, kNLogLevelDebug, "forget.");
    controller_->resetCredentialsAndPassword();
    finishAnswered();
}

void QDMasterPasswordRequester::finishedSlot(int) {
    if (!done_) QCoreApplication::quit();
}
