// The yardstick of the start benchmark: the least a Qt widget program does to show a window and end
// on SIGTERM.
#include <signal.h>

#include <unistd.h>
#include <QApplication>
#include <QSocketNotifier>
#include <QWidget>

namespace {
int gMinimalQtWindowPipe[2];
void minimalQtWindowSignal(int) {
    char byte = 1;
    (void)!write(gMinimalQtWindowPipe[1], &byte, 1);
}
}  // namespace

int main(int argc, char** argv) {
    QApplication application(argc, argv);
    if (pipe(gMinimalQtWindowPipe) != 0) return 1;
    signal(SIGTERM, &minimalQtWindowSignal);
    QSocketNotifier notifier(gMinimalQtWindowPipe[0], QSocketNotifier::Read);
    QObject::connect(&notifier, &QSocketNotifier::activated, &application, &QApplication::quit);
    QWidget window;
    window.setWindowTitle(QStringLiteral("Minimal"));
    window.resize(480, 120);
    window.show();
    return application.exec();
}
