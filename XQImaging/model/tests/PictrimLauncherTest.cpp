/*
 * Exercises XQPictrim, which runs an outside tool to scale a picture file and judges success by
 * what the tool prints. One test uses the real tool; the others mostly put small shell scripts in
 * its place, to control the output or record the arguments. The settings that choose the tool
 * belong to the whole process, so the fixture resets them before and after each test.
 */
#include "ImageFixtures.h"
#include "XQImage.h"
#include "XQPictrim.h"

#include <cstdlib>
#include <filesystem>
#include <gtest/gtest.h>
#include <sys/stat.h>

namespace {

using namespace xq;
using fixture::TempDir;
namespace fs = std::filesystem;

// Each case starts from no setting at all: no tool path, no $XQ_PICTRIM, a program folder
// without the framework.
class PictrimLauncher : public testing::Test {
protected:
    // The program folder points at the empty temporary folder, so a framework lying beside the
    // test program cannot be picked up by chance.
    void SetUp() override {
        unsetenv("XQ_PICTRIM");
        XQPictrim::setToolPath(std::nullopt);
        XQPictrim::setProgramFolder(dir.path().string());
    }
    // The settings would outlive the fixture and its folder, and later tests in the same process
    // would inherit them.
    void TearDown() override {
        XQPictrim::setToolPath(std::nullopt);
        XQPictrim::setProgramFolder(std::nullopt);
        unsetenv("XQ_PICTRIM");
    }

    // A stand-in tool: a shell script with that body.
    fs::path fakeTool(const std::string& name, const std::string& body, bool executable = true) {
        // The same name overwrites the earlier script, which lets a loop swap the body while the
        // path stays the same.
        const auto path = dir / name;
        fixture::writeFile(path, "#!/bin/sh\n" + body + "\n");
        chmod(path.c_str(), executable ? 0755 : 0644);
        return path;
    }

    // GoogleTest builds a new fixture for each test, so files from one test are not seen by
    // another.
    TempDir dir;
};

TEST_F(PictrimLauncher, RealToolScalesAndReportsDone) {
    XQPictrim::setToolPath(std::string(PICTRIM_EXECUTABLE));
    // The space in the name checks that the path reaches the tool as one argument.
    const auto source = dir / "source image.png";
    fixture::writeFile(source, fixture::pngBytes(fixture::quadrants(1920, 1080)));

    EXPECT_TRUE(XQPictrim::resize(source, dir / "out.png", 1000));
    // 1080 × 1000 ÷ 1920 = 562.5, and the half is dropped.
    EXPECT_EQ(XQImage::fromUrl(dir / "out.png")->size(), CGSize(1000, 562));

    // Always PNG, whatever the extension says.
    EXPECT_TRUE(XQPictrim::resize(source, dir / "out.jpg", 100));
    // A PNG file starts with a non-letter byte followed by the letters PNG, hence the start at 1.
    EXPECT_EQ(fixture::readFile(dir / "out.jpg").substr(1, 3), "PNG");

    for (int64_t size : {0, -5})
        EXPECT_FALSE(XQPictrim::resize(source, dir / "zero.png", size)) << size;
    fixture::writeFile(dir / "text.png", "no picture");
    EXPECT_FALSE(XQPictrim::resize(dir / "text.png", dir / "never.png", 100));
    EXPECT_FALSE(fs::exists(dir / "never.png"));
    EXPECT_TRUE(fs::exists(source)); // untouched
}

TEST_F(PictrimLauncher, OnlyALastLineOfDoneCounts) {
    // The last line that is not blank must equal the word as a whole, apart from case and outer
    // spaces. The path ending in "undone" shows that a matching end is not enough, and the case
    // after it that an earlier DONE does not count.
    const std::pair<std::string, bool> outputs[] = {
        {"echo DONE", true},
        {"echo done", true},
        {"echo '  Done  '", true},
        {"printf 'working\\nDONE\\n\\n'", true},
        {"echo 'Error: Could not load the image at /x/undone'", false},
        {"echo 'DONE'; echo 'Error: Could not create CGContext for resizing.'", false},
        {"true", false},
        {"echo DONE >&2", false}, // standard error does not count
    };
    for (const auto& [body, expected] : outputs) {
        XQPictrim::setToolPath(fakeTool("tool", body).string());
        // These paths need not exist, since the scripts ignore their arguments.
        EXPECT_EQ(XQPictrim::resize("/a.png", "/b.png", 10), expected) << body;
    }
    // A tool that cannot be started, for lack of the execute permission or of the file, must give
    // false just as a failed run does.
    XQPictrim::setToolPath(fakeTool("closed", "echo DONE", false).string());
    EXPECT_FALSE(XQPictrim::resize("/a.png", "/b.png", 10));
    XQPictrim::setToolPath((dir / "missing").string());
    EXPECT_FALSE(XQPictrim::resize("/a.png", "/b.png", 10));
}

TEST_F(PictrimLauncher, ArgumentsArriveByteExact) {
    const auto record = dir / "args";
    // The script writes each argument on its own line before it reports DONE, so the record shows
    // exactly what the tool received.
    XQPictrim::setToolPath(fakeTool("tool", "for a in \"$@\"; do printf '%s\\n' \"$a\"; done > '" +
                                                record.string() + "'; echo DONE")
                               .string());
    const fs::path source = dir / "it's a \"photo\"; rm -rf $(pwd) `id`.png";
    const fs::path destination = dir / "out $HOME & | > x.png";
    // The negative size is passed on unchanged: refusing it is left to the tool, as the test with
    // the real one shows.
    EXPECT_TRUE(XQPictrim::resize(source, destination, -5));
    EXPECT_EQ(fixture::readFile(record), source.string() + "\n" + destination.string() + "\n-5\n");
    EXPECT_TRUE(fs::exists(dir.path())); // nothing was interpreted
}

TEST_F(PictrimLauncher, WhereTheToolIsFound) {
    // Nothing set and no framework folder: no tool and no process.
    EXPECT_FALSE(XQPictrim::toolPath());
    EXPECT_FALSE(XQPictrim::resize(dir / "a.png", dir / "b.png", 10));

    // The framework folder inside the program's folder.
    const auto resources = dir / "Contents/Frameworks/XQImage.framework/Versions/A/Resources";
    fs::create_directories(resources);
    // Only the folder exists at this point, so the path is given before there is a file at its
    // end.
    EXPECT_EQ(XQPictrim::toolPath(), dir.path().string() + "/Contents/Frameworks/XQImage.framework" +
                                         "/Versions/A/Resources/Pictrim");
    fixture::writeFile(resources / "Pictrim", "#!/bin/sh\necho DONE\n");
    chmod((resources / "Pictrim").c_str(), 0755);
    EXPECT_TRUE(XQPictrim::resize(dir / "a.png", dir / "b.png", 10));

    // An absolute $XQ_PICTRIM comes first; a relative one is ignored.
    setenv("XQ_PICTRIM", "relative/pictrim", 1);
    EXPECT_EQ(XQPictrim::toolPath(), dir.path().string() + "/Contents/Frameworks/XQImage.framework" +
                                         "/Versions/A/Resources/Pictrim");
    // This script reports an error while the one in the framework folder prints DONE, so a false
    // result proves that the variable's tool was run.
    const auto fake = fakeTool("env-tool", "echo Error");
    setenv("XQ_PICTRIM", fake.c_str(), 1);
    EXPECT_EQ(XQPictrim::toolPath(), fake.string());
    EXPECT_FALSE(XQPictrim::resize(dir / "a.png", dir / "b.png", 10));

    // The setter comes before everything.
    XQPictrim::setToolPath("/set/by/caller");
    // Nothing exists at this path, yet it is returned as set.
    EXPECT_EQ(XQPictrim::toolPath(), "/set/by/caller");
}

} // namespace
