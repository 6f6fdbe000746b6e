// Shared helpers of the dialog tests: a VNC computer's settings, a guard that forbids saving
// credentials by policy, the answer target that records what the window sends, and certificates made
// by the openssl command.
#pragma once

#include <gtest/gtest.h>

#include <QApplication>
#include <QString>
#include <functional>
#include <string>
#include <vector>

#include "dialogs/QDInitDialogKeys.h"
#include "foundation/containers/NArray.h"
#include "foundation/containers/NDictionary.h"
#include "foundation/containers/NNumber.h"
#include "foundation/qt/NStringQt.h"
#include "settings/QDConnectionTypes.h"
#include "settings/QDGlobalPolicy.h"
#include "settings/RFBSettings.h"
#include "support/RunTool.h"
#include "support/TestFiles.h"
#include "support/TestText.h"

inline NRef<NString> nstr(const QString& text) {
    return NStringQt::stringWithQString(QString(text));
}

inline QString qstr(NString* text) {
    return NStringQt::toQString(text);
}

inline NRef<NArray> typeArray(std::initializer_list<int> types) {
    NRef<NMutableArray> array = NMutableArray::array();
    for (int type : types) array->addObject(NNumber::numberWithInt(type).get());
    return array;
}

// A VNC computer named "Office".
inline NRef<RFBSettings> vncComputer() {
    NRef<RFBServerSettings> settings = RFBServerSettings::settingsWithConnectionType(
        kQDConnectionTypeVNC, NSTR("Office"), NSTR("office.example"), nullptr);
    return NRef<RFBSettings>(ncast<RFBSettings>(settings.get()));
}

// Forbids saving credentials for the guard's life.
class CredentialsPolicyGuard {
public:
    CredentialsPolicyGuard() : policy_(QDGlobalPolicy::shared()) {
        before_ = policy_->credentialsSavingEnabled();
        policy_->setCredentialsSavingEnabled(false);
    }
    ~CredentialsPolicyGuard() { policy_->setCredentialsSavingEnabled(before_); }
    CredentialsPolicyGuard(const CredentialsPolicyGuard&) = delete;
    CredentialsPolicyGuard& operator=(const CredentialsPolicyGuard&) = delete;

private:
    NRef<QDGlobalPolicy> policy_;
    bool before_ = true;
};

// Records every answer; `onAnswer` may act on the window from inside the answer, as a controller does.
class RecordingAnswerTarget : public QDInitDialogAnswerTarget {
public:
    void handleDialogAction(NDictionary* record) override {
        records.push_back(NRef<NDictionary>(record));
        if (onAnswer) onAnswer(record);
    }
    void cancel() override { ++cancels; }
    void closeAction() override { ++closes; }

    std::vector<NRef<NDictionary>> records;
    std::function<void(NDictionary*)> onAnswer;
    int cancels = 0;
    int closes = 0;
};

// Makes certificates with the openssl command in a folder of their own.
class CertificateMaker {
public:
    CertificateMaker() : folder_("dialogs-certs") {}

    // A self-signed certificate of the subject with a new key ("rsa:2048", "ec", ...); answers the
    // PEM file's path.
    std::string selfSigned(const std::string& name, const std::string& keyArgs, const std::string& subject) {
        std::vector<std::string> command = {"openssl",
                                            "req",
                                            "-x509",
                                            "-nodes",
                                            "-days",
                                            "30",
                                            "-utf8",
                                            "-subj",
                                            subject,
                                            "-keyout",
                                            file(name + ".key"),
                                            "-out",
                                            file(name + ".pem")};
        appendKey(&command, keyArgs);
        run(command);
        return file(name + ".pem");
    }

    // A certificate of the subject signed by the CA made with `selfSigned(caName, ...)`.
    std::string signedBy(const std::string& name, const std::string& caName, const std::string& subject) {
        std::vector<std::string> request = {"openssl",
                                            "req",
                                            "-new",
                                            "-nodes",
                                            "-utf8",
                                            "-subj",
                                            subject,
                                            "-keyout",
                                            file(name + ".key"),
                                            "-out",
                                            file(name + ".csr")};
        appendKey(&request, "rsa:2048");
        run(request);
        run({"openssl", "x509", "-req", "-in", file(name + ".csr"), "-CA", file(caName + ".pem"), "-CAkey",
             file(caName + ".key"), "-CAcreateserial", "-days", "30", "-out", file(name + ".pem")});
        return file(name + ".pem");
    }

    // The certificate's DER bytes.
    std::string der(const std::string& pem) {
        run({"openssl", "x509", "-in", pem, "-outform", "DER", "-out", pem + ".der"});
        return readFile(pem + ".der");
    }

    // What the openssl command prints for `openssl x509 -noout <option>`.
    std::string print(const std::string& pem, const std::vector<std::string>& options) {
        std::vector<std::string> command = {"openssl", "x509", "-noout", "-in", pem};
        command.insert(command.end(), options.begin(), options.end());
        std::string output;
        EXPECT_EQ(runTool(command, &output), 0) << output;
        return output;
    }

    std::string file(const std::string& name) const { return folder_.file(name); }

private:
    static void appendKey(std::vector<std::string>* command, const std::string& keyArgs) {
        if (keyArgs == "ec") {
            command->insert(command->end(), {"-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1"});
        } else {
            command->insert(command->end(), {"-newkey", keyArgs});
        }
    }
    static void run(const std::vector<std::string>& command) {
        std::string output;
        ASSERT_EQ(runTool(command, &output), 0) << output;
    }

    TempFolder folder_;
};
