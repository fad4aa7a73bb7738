/*
 * Builds the application's long-lived objects, shows its one window and returns the event loop's
 * exit code.
 */
#include "XQCredentialStore.h"
#include "XQUIStyle.h"
#include "XQWooTestApp.h"

#include <QApplication>
#include <QMainWindow>

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("XQWooTest"));
    QApplication::setApplicationDisplayName(QStringLiteral("XQWooTest"));

    // Comes after `app`: the constructor installs the quit-key filter on the application instance,
    // and skips it if there is none.
    XQWooTestApp xqWooTest(xq::makeCredentialStore());
    // Dark whatever the desktop's setting, for every window and control.
    XQUIStyle::applyDarkAppearance(app);
    xqWooTest.window()->show();
    return QApplication::exec();
}
