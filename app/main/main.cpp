#include "SecretServiceCredentialStore.h"
#include "XQCredentialStore.h"
#include "XQLedraPasswords.h"
#include "XQQuit.h"
#include "XQSaveable.h"
#include "XQSingleCopy.h"
#include "XQUIQuestion.h"
#include "XQUIStyle.h"
#include "XQWOrderSearchView.h"
#include "XQWooCouponsView.h"
#include "XQWooProductComplementaryDataStore.h"
#include "XQWooProductsView.h"
#include "XQWooTestApp.h"

#include <QApplication>
#include <QMainWindow>
#include <QMessageBox>
#include <cstdio>

int main(int argc, char** argv) {
    // Without a session bus, Qt's accessibility bridge would have D-Bus autolaunch one, which
    // stays after the application quits. The application does without a bus instead.
    xq::SecretServiceCredentialStore::keepAnyBusFromBeingLaunched();
    // Read before the application object takes the startup notification id out of the
    // environment: a copy already running is handed it.
    const XQComeForward comeForward = comeForwardFromEnvironment();
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("XQWooTest"));
    QApplication::setApplicationDisplayName(QStringLiteral("XQWooTest"));
    // Dark whatever the desktop's setting, for every window and control: the later start's
    // message too.
    XQUIStyle::applyDarkAppearance(app);

    // One running copy per configuration folder. A later start hands over to the running copy
    // and ends, or says why it cannot, before anything here is made: it writes nothing.
    XQSingleCopy singleCopy(QString::fromStdString((xq::configHome() / "XQWooTest").string()));
    switch (const XQSingleCopy::Outcome outcome = singleCopy.claim(comeForward)) {
    case XQSingleCopy::Outcome::First:
        break;
    case XQSingleCopy::Outcome::HandedOver:
        return 0;
    case XQSingleCopy::Outcome::NotAnswering:
    case XQSingleCopy::Outcome::Stopped:
    case XQSingleCopy::Outcome::Unreachable:
    case XQSingleCopy::Outcome::OtherMachine:
    case XQSingleCopy::Outcome::Unreadable:
    case XQSingleCopy::Outcome::NoLock: {
        const XQSingleCopy::Message message = singleCopy.message(outcome);
        QMessageBox box(QMessageBox::Warning, message.title, message.text, QMessageBox::Ok);
        box.setInformativeText(message.informative);
        // The lock's host and the folder are outside text: plain, in both lines (set after both).
        box.setTextFormat(Qt::PlainText);
        // Sized as every question of the program: its title whole, its sentences on a line each,
        // every line whole.
        XQUIQuestion::fit(&box);
        box.exec();
        return 1;
    }
    }
    if (!singleCopy.listening())
        std::printf("XQWooTest: a later start cannot reach this copy: %s\n",
                    qPrintable(singleCopy.problem()));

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
        xqWooTest.window()->show();
        QObject::connect(&singleCopy, &XQSingleCopy::comeForward, xqWooTest.window(),
                         [window = xqWooTest.window()](const XQComeForward& request) {
                             XQSingleCopy::bringForward(window, request);
                         });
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
