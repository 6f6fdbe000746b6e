// The about window: the program's icon, product name, version with build number and architecture,
// the acknowledgements (the resource ":Credits.html", when the program carries one) and the legal
// notice. One window per process: made on first use, hidden (not deleted) by closing, shown again
// unchanged; start-up's shutdown deletes it before the application object goes.
//
// GUI thread only.
#pragma once

#include <QDialog>

class QTextEdit;

class QDAboutDialog : public QDialog {
public:
    // The one window, made without a parent on first use.
    static QDAboutDialog* shared();
    // Deletes the one window, if any.
    static void destroyShared();

    void showAbout();
    QTextEdit* creditsView() const { return credits_; }

protected:
    void keyReleaseEvent(QKeyEvent* event) override;

private:
    QDAboutDialog();

    QTextEdit* credits_;  // child
};
