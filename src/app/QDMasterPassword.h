// The master password: the process-wide store and check of the password that guards the program's
// start (`QDMasterPasswordController`), and the modal window that asks for it
// (`QDMasterPasswordRequester`), with the choices to quit or to forget the password, which wipes the
// stored credentials.
//
// Stored form: the application setting "masterPassword". A password is kept only as a salted, slow
// digest: "pbkdf2-sha256$<iterations>$<salt hex>$<digest hex>" (PBKDF2 with HMAC-SHA-256, a random
// 16-byte salt per password, 32-byte digest). Earlier versions stored 32 upper-case hexadecimal digits
// (a fast MD5 digest with a fixed salt); such a value is still accepted, and replaced by the slow form
// once the right password was entered. No key, or an empty text, means no master password. The digest
// never reaches a log.
//
// Failed attempts: after each wrong password the next check waits a growing time (1 s after the
// first, doubling with each further failure, at most 30 s); a check asked for while the wait runs is
// refused without looking at the password and without counting. The right password ends the series.
// The count lives in this process (a restart costs more than the longest wait). The requester shows
// the wait and keeps Enter off until it has passed.
//
// The controller does not start the program's session component itself: start-up gives it the
// action to run once the password was entered or reset (`setStartAction`), and the action that
// forgets the stored credentials (`setCredentialsReset`; without one every keychain item is removed).
//
// GUI thread only. The controller is the class factory's singleton "QDMasterPasswordController"; a
// requester window deletes itself once answered or closed. Log tags "MasterPassword" and
// "MasterPwdRequester".
#pragma once

#include <QDialog>
#include <QPointer>
#include <cstdint>
#include <functional>

class QLabel;
class QTimer;

#include "foundation/core/NObject.h"
#include "foundation/text/NString.h"

class NAppSettings;
class QLineEdit;
class QPushButton;
class QDMasterPasswordRequester;

// The PBKDF2 iterations of the passwords this version stores.
constexpr int32_t kQDMasterPasswordIterations = 600000;
// The wait after the first wrong password, and the longest wait.
constexpr int64_t kQDMasterPasswordFirstWaitMilliseconds = 1000;
constexpr int64_t kQDMasterPasswordLongestWaitMilliseconds = 30000;

class QDMasterPasswordController : public NObject {
    N_OBJECT(QDMasterPasswordController)
public:
    static NObject* create();
    void* cast(const char* token) override;
    // The factory's singleton, retained.
    static NRef<QDMasterPasswordController> shared();

    // The application settings the password lives in (by default the shared ones).
    void setSettings(NAppSettings* settings);
    void setStartAction(std::function<void()> action) { startAction_ = std::move(action); }
    void setCredentialsReset(std::function<void()> action) { credentialsReset_ = std::move(action); }
    // The iterations `setPassword` stores with (kQDMasterPasswordIterations unless changed; a stored
    // form carries its own count, so checks read any).
    void setIterations(int32_t iterations) { iterations_ = iterations; }
    // The clock of the waits after wrong passwords (monotonic milliseconds; by default the steady
    // clock). Tests give their own.
    void setClock(std::function<int64_t()> nowMilliseconds);

    // The wait after this many wrong passwords in a row: 0 for none, else the first wait doubled for
    // each further failure, at most the longest wait.
    static int64_t waitAfterFailures(int32_t failures);
    // How long until the next check is looked at (0 when it may run now).
    int64_t remainingWaitMilliseconds();
    int32_t failedAttempts() const { return failures_; }

    bool isSet();
    // True without a password, or once the requester was shown and answered in this run.
    bool isUnlocked();
    // Whether the password matches the stored one (always false without one). A match after the
    // requester was shown unlocks the program; a match against the old stored form stores the new one.
    bool verify(NString* password);
    // Whether the password matches the stored one, without counting a failure or unlocking: for an
    // editor that checks the current password while it is typed in the running program (each prefix
    // is a "failure" that must not lock out the complete password a moment later).
    bool matches(NString* password);
    // Stores the digest of a non-empty password; a null or empty one removes the password. Answers
    // whether the settings file was written.
    bool setPassword(NString* password);
    // A change asked for in the running program (the master password editor): checks `current` against
    // the stored password (nothing to check when none is set) and makes the digest of `replacement`
    // on a thread of its own, each a slow digest that would stall the windows; then, on the GUI
    // thread, stores the new password (a null or empty one removes it) and calls `done` with whether
    // the current password matched and whether the settings were written. A wrong current password
    // changes nothing and is not counted as a failed attempt.
    void changePassword(NString* current, NString* replacement,
                        std::function<void(bool matched, bool written)> done);
    // Forgets every stored credential and the master password.
    void resetCredentialsAndPassword();
    // Shows the requester (brings the open one to the front).
    void showRequester();
    QDMasterPasswordRequester* requester() const { return requester_.data(); }
    // Deletes an open requester without an answer (shutdown).
    void closeRequester();

    // Runs the start action (after the requester was answered).
    void runStartAction();

    // The stored form of a password: the slow digest with a fresh salt, or null when no random salt
    // could be had.
    static NRef<NString> storedFormForPassword(NString* password,
                                               int32_t iterations = kQDMasterPasswordIterations);
    // The form earlier versions stored: upper-case hex MD5 of the password followed by the salt.
    static NRef<NString> legacyStoredForm(NString* password);

protected:
    QDMasterPasswordController();
    ~QDMasterPasswordController() override;

private:
    NRef<NAppSettings> settings();
    int64_t nowMilliseconds() const;
    // Stores the stored form (null: removes the password) and writes the settings.
    bool storeForm(NString* form);

    NRef<NAppSettings> settings_;
    std::function<void()> startAction_;
    std::function<void()> credentialsReset_;
    QPointer<QDMasterPasswordRequester> requester_;
    bool unlocked_ = false;
    bool requesterShown_ = false;
    int32_t iterations_ = kQDMasterPasswordIterations;
    std::function<int64_t()> clock_;
    int32_t failures_ = 0;
    int64_t retryAt_ = 0;  // clock time before which checks are refused
};

class QDMasterPasswordRequester : public QDialog {
    Q_OBJECT
public:
    explicit QDMasterPasswordRequester(QDMasterPasswordController* controller);

    QLineEdit* passwordField() const { return password_; }
    QPushButton* enterButton() const { return enter_; }
    QPushButton* quitButton() const { return quit_; }
    QPushButton* forgotButton() const { return forgot_; }
    // The line that tells how long to wait after a wrong password (hidden while there is no wait).
    QLabel* waitLabel() const { return wait_; }

public slots:
    void enterAction();
    void quitAction();
    void forgotAction();
    void finishedSlot(int result);

private:
    void finishAnswered();
    // Enter and the field off while the controller's wait runs, with the seconds left shown.
    void refreshWait();

    QDMasterPasswordController* controller_;  // the factory's singleton outlives every window
    QLineEdit* password_;                     // child
    QPushButton* enter_;                      // child
    QPushButton* quit_;                       // child
    QPushButton* forgot_;                     // child
    QLabel* wait_;                            // child
    QTimer* waitTimer_;                       // child
    bool done_ = false;
};
