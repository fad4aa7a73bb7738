#include "SecretServiceCredentialStore.h"
#include "XQCredentialStore.h"
#include "XQLedraPasswords.h"
#include "XQQuit.h"
#include "XQUIStyle.h"
#include "XQWOrderSearchView.h"
#include "XQWooCouponsView.h"
#include "XQWooProductComplementaryDataStore.h"
#include "XQWooProductsView.h"
#include "XQWooTestApp.h"

#include <QApplication>
#include <QMainWindow>

int main(int argc, char** argv) {
    // Without a session bus, Qt's accessibility bridge would have D-Bus autolaunch one, which
    // stays after the application quits. The application does without a bus instead.
    xq::SecretServiceCredentialStore::keepAnyBusFromBeingLaunched();
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("XQWooTest"));
    QApplication::setApplicationDisplayName(QStringLiteral("XQWooTest"));

    std::shared_ptr<xq::XQCredentialStore> credentials = xq::makeCredentialStore();
    // The record store's PostgreSQL password, if it has one, comes from the credential store (or
    // from the standard PostgreSQL password file), never from a setting.
    xq::setSharedLedraPasswordProvider(xq::ledraPasswordProvider(credentials));
    int status = 0;
    {
        XQTabScreens tabs;
        tabs.coupons = [](const XQTabContext& context) -> QWidget* {
            return new XQWooCouponsView(context.couponStore, context.wooStore);
        };
        tabs.search = [](const XQTabContext& context) -> QWidget* {
            return new XQWOrderSearchView(context.wooStore);
        };
        tabs.products = [](const XQTabContext& context) -> QWidget* {
            return new XQWooProductsView(context.wooStore, context.metadataStore, context.xqc);
        };
        XQWooTestApp xqWooTest(credentials, std::move(tabs));
        // Dark whatever the desktop's setting, for every window and control.
        XQUIStyle::applyDarkAppearance(app);
        xqWooTest.window()->show();
        status = QApplication::exec();
        // The quit: from here on every wait (the last uploads, the keyring's last writes, in the
        // objects' ends below and at the process's end) takes its time out of one bound.
        xq::QuitDeadline::begin();
    }
    // The objects above made their last writes. The credential store itself lives on with the
    // record store's password provider until the process ends: its writes left behind are told
    // now, while the process still runs its ends as usual.
    credentials->finishWrites();
    // No network work from here on; the background tasks end before the process does.
    return xq::finishQuit(status);
}
