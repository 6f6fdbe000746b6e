// The print dialog: shown when the remote computer sends a print job. It names the document and
// offers what to do with it; only "Open document" can be chosen on this system (printing to a printer
// and the system's print dialog are shown disabled). OK accepts, Cancel rejects; `selectedAction`
// answers what was chosen.
//
// GUI thread only. The caller owns the dialog (the viewer runs it with `exec` and deletes it later).
#pragma once

#include <QDialog>
#include <QString>

class QComboBox;
class QLabel;
class QPushButton;
class QRadioButton;

// What the print dialog's `selectedAction` answers.
enum QDPrintAction : int {
    kQDPrintActionNone = 0,
    kQDPrintActionOpenDocument = 2,
};

class QDPrintDialog : public QDialog {
    Q_OBJECT
public:
    // `documentName` may be empty ("Document: " with nothing after it).
    QDPrintDialog(const QString& documentName, QWidget* parent);
    ~QDPrintDialog() override;

    // kQDPrintActionOpenDocument while "Open document" is selected, else kQDPrintActionNone.
    int selectedAction() const;

    // ---- for tests ----
    QLabel* documentLabel() const { return documentLabel_; }
    QRadioButton* printToButton() const { return printToButton_; }
    QComboBox* printerBox() const { return printerBox_; }
    QRadioButton* openPrintDialogButton() const { return openPrintDialogButton_; }
    QRadioButton* openDocumentButton() const { return openDocumentButton_; }
    QPushButton* okButton() const { return okButton_; }
    QPushButton* cancelButton() const { return cancelButton_; }

private:
    QLabel* documentLabel_ = nullptr;
    QRadioButton* printToButton_ = nullptr;
    QComboBox* printerBox_ = nullptr;
    QRadioButton* openPrintDialogButton_ = nullptr;
    QRadioButton* openDocumentButton_ = nullptr;
    QPushButton* okButton_ = nullptr;
    QPushButton* cancelButton_ = nullptr;
};
