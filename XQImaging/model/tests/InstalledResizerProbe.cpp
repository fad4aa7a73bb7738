// Run from <prefix>/bin of an installed tree (it finds the libraries only at $ORIGIN/../lib): the
// installed imaging library's launcher must find the installed resizer beside it, with no tool
// path, no $XQ_PICTRIM and no framework folder, and the resizer must scale a picture.
#include "XQPictrim.h"

#include <QImage>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

namespace fs = std::filesystem;

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s PREFIX WORK_FOLDER\n", argv[0]);
        return 2;
    }
    unsetenv("XQ_PICTRIM");
    const fs::path prefix = fs::canonical(argv[1]);
    const fs::path work = argv[2];

    const auto tool = xq::XQPictrim::toolPath();
    const fs::path expected = prefix / "libexec/XQImaging/pictrim";
    if (!tool || fs::weakly_canonical(*tool) != expected) {
        std::fprintf(stderr, "the launcher found %s, not %s\n", tool ? tool->c_str() : "no tool",
                     expected.c_str());
        return 1;
    }

    QImage picture(300, 200, QImage::Format_RGB32);
    picture.fill(Qt::darkCyan);
    const fs::path source = work / "source.png";
    const fs::path scaled = work / "scaled.png";
    if (!picture.save(QString::fromStdString(source.string()), "PNG")) {
        std::fprintf(stderr, "could not write %s\n", source.c_str());
        return 1;
    }
    if (!xq::XQPictrim::resize(source, scaled, 60)) {
        std::fprintf(stderr, "the installed resizer did not report DONE\n");
        return 1;
    }
    const QImage result(QString::fromStdString(scaled.string()));
    if (result.width() != 60 || result.height() != 40) {
        std::fprintf(stderr, "the scaled picture is %d x %d, not 60 x 40\n", result.width(), result.height());
        return 1;
    }
    std::printf("installed resizer: %s\n", tool->c_str());
    return 0;
}
