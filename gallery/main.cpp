#include "XQGallery.h"
#include "XQUIStyle.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QFile>
#include <QFont>
#include <QTemporaryDir>
#include <QTextStream>

// Every UI library's pages, lowest layer first (generated from gallery/CMakeLists.txt).
void registerEveryLibrarysPages(XQGallery& gallery);

// Renders the pages of every UI library (each control in its sizes and states, each screen) into
// PNG files, so their look on the dark appearance can be checked without a display: with no
// display and no platform named in QT_QPA_PLATFORM it draws offscreen.
int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM") && qEnvironmentVariableIsEmpty("DISPLAY") &&
        qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    // The pages need no session bus (their credential stores live in memory): without a bus
    // address, the platform's accessibility bridge would otherwise have one launched, which
    // outlives the run. The runtime folder is the run's own and goes with it.
    if (qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS"))
        qputenv("DBUS_SESSION_BUS_ADDRESS", "disabled:");
    QTemporaryDir runtimeDir;
    if (qEnvironmentVariableIsEmpty("XDG_RUNTIME_DIR") && runtimeDir.isValid())
        qputenv("XDG_RUNTIME_DIR", QFile::encodeName(runtimeDir.path()));
    // Images the pages download (a local shop's icon) are cached in the run's own folder, never
    // among the user's.
    QTemporaryDir cacheDir;
    if (cacheDir.isValid())
        qputenv("XDG_CACHE_HOME", QFile::encodeName(cacheDir.path()));
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("xq-gallery"));
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("Render the control gallery into PNG files."));
    parser.addHelpOption();
    QCommandLineOption out(QStringLiteral("out"), QStringLiteral("Folder for the PNG files."),
                           QStringLiteral("DIR"));
    QCommandLineOption page(QStringLiteral("page"), QStringLiteral("Render only this page (repeatable)."),
                            QStringLiteral("NAME"));
    QCommandLineOption list(QStringLiteral("list"), QStringLiteral("List the page names."));
    QCommandLineOption textScale(
        QStringLiteral("text-scale"),
        QStringLiteral("Draw the pages with the desktop's font times FACTOR (1.25, 1.5)."),
        QStringLiteral("FACTOR"));
    parser.addOptions({out, page, list, textScale});
    parser.process(app);
    if (parser.isSet(textScale)) {
        bool ok = false;
        const double factor = parser.value(textScale).toDouble(&ok);
        if (!ok || factor <= 0) {
            QTextStream(stderr) << "xq-gallery: --text-scale takes a factor above 0\n";
            return 2;
        }
        QFont scaled = QApplication::font();
        if (scaled.pointSizeF() > 0)
            scaled.setPointSizeF(scaled.pointSizeF() * factor);
        else
            scaled.setPixelSize(qRound(scaled.pixelSize() * factor));
        QApplication::setFont(scaled);
    }

    XQUIStyle::applyDarkAppearance(app);
    // End states only: a picture taken mid-spring shows nothing useful.
    XQUIStyle::setAnimationsEnabled(false);

    XQGallery gallery;
    registerEveryLibrarysPages(gallery);

    QTextStream stdoutStream(stdout);
    if (parser.isSet(list)) {
        for (const XQGalleryPage& p : gallery.pages())
            stdoutStream << p.name << "\n";
        return 0;
    }
    if (!parser.isSet(out)) {
        QTextStream(stderr) << "xq-gallery: --out DIR is required\n";
        return 2;
    }
    const int written = gallery.renderAll(parser.value(out), parser.values(page));
    if (written < 0)
        return 1;
    stdoutStream << written << " pages written to " << parser.value(out) << "\n";
    return 0;
}
