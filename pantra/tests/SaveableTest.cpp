/*
 * Checks how configurations are saved as JSON files under XDG_CONFIG_HOME, loaded back, and set
 * aside when they cannot be read. The Saveable fixture points that variable at a fresh temporary
 * folder, so file contents, modes and leftover names can be inspected directly. Loads that must
 * fail are run with standard output captured, since the report of a file set aside is one printed
 * line. The later tests hand writes over to another thread, and must call waitForSaves before they
 * rely on the final state or on a failure callback having run.
 */
#include "XQSaveable.h"
#include "XQText.h"

#include <QTemporaryDir>
#include <atomic>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <thread>

namespace fs = std::filesystem;

namespace {

// The macro's reader demands both members and throws when one is missing or has the wrong type,
// which is how a well-formed JSON file can still fail to load as this type.
struct CouponCache {
    std::string configurationName;
    std::vector<std::string> codes;
    NLOHMANN_DEFINE_TYPE_INTRUSIVE(CouponCache, configurationName, codes)
};

// Every test gets its own configuration home.
class Saveable : public ::testing::Test {
protected:
    // home_ is only named here, not created, so a test can tell whether a call made the folder.
    void SetUp() override {
        ASSERT_TRUE(dir_.isValid());
        home_ = fs::path(dir_.path().toStdString()) / "config";
        setenv("XDG_CONFIG_HOME", home_.c_str(), 1);
    }
    // The environment belongs to the whole process, so the variable must not outlive the temporary
    // folder it points into.
    void TearDown() override { unsetenv("XDG_CONFIG_HOME"); }

    // A missing file reads as an empty string, the same as an empty one; the onDisk helper of the
    // burst test relies on this to report that there is no file.
    static std::string readFile(const fs::path& p) {
        std::ifstream in(p, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    static void writeFile(const fs::path& p, const std::string& text) {
        fs::create_directories(p.parent_path());
        std::ofstream(p, std::ios::binary) << text;
    }
    // The mask drops the file type bits and keeps the permissions with the set-id and sticky bits.
    // A failed stat gives 0, which matches none of the modes expected here.
    static unsigned mode(const fs::path& p) {
        struct stat st {};
        return ::stat(p.c_str(), &st) == 0 ? st.st_mode & 07777 : 0;
    }
    // Returns bare names, the file p itself included if it exists. They are sorted because
    // directory iteration has no set order. The folder must exist, or the iterator throws.
    std::vector<fs::path> filesBeside(const fs::path& p) const {
        std::vector<fs::path> found;
        for (const auto& entry : fs::directory_iterator(p.parent_path()))
            found.push_back(entry.path().filename());
        std::sort(found.begin(), found.end());
        return found;
    }

    QTemporaryDir dir_;
    fs::path home_;
};

} // namespace

TEST_F(Saveable, RoundTripAcrossARestartInACompactPrivateFile) {
    const xq::SaveableKey key{"XQWooTest", "Coupons", "shop-1"};
    // A load of something never saved must be free of side effects: the next line checks that not
    // even the configuration home was made.
    EXPECT_FALSE(xq::loadSaveable(key)); // nothing saved yet, nothing moved aside
    ASSERT_FALSE(fs::exists(home_));

    // Under mask 022 a file created with the usual 0666 would come out as 0644, so the 0600
    // checked below has to come from the save itself.
    const ::mode_t oldMask = ::umask(022); // the usual mask would make a file others can read
    const CouponCache saved{"shop-1", {"SUMMER", "Caffè €"}};
    ASSERT_TRUE(xq::saveSaveableAs(key, saved));
    ::umask(oldMask);

    const fs::path file = home_ / "XQWooTest" / "Coupons" / "shop-1.json";
    EXPECT_EQ(xq::saveablePath(key), file);
    // nlohmann::json keeps its keys sorted, so "codes" comes before "configurationName" although
    // the struct declares them the other way round. The exact comparison also rules out spaces, a
    // final line break and escaped non-ASCII text.
    EXPECT_EQ(readFile(file), R"({"codes":["SUMMER","Caffè €"],"configurationName":"shop-1"})");
    EXPECT_EQ(mode(file), 0600u);
    EXPECT_EQ(mode(home_ / "XQWooTest"), 0700u);
    EXPECT_EQ(mode(home_ / "XQWooTest" / "Coupons"), 0700u);

    // A fresh load reads only the file, as the next run would.
    auto loaded = xq::loadSaveableAs<CouponCache>(key);
    ASSERT_TRUE(loaded);
    EXPECT_EQ(loaded->codes, saved.codes);

    // A save over an existing file replaces it whole and keeps it private.
    ASSERT_TRUE(xq::saveSaveable(
        key, nlohmann::json{{"codes", nlohmann::json::array()}, {"configurationName", "x"}}));
    EXPECT_EQ(mode(file), 0600u);
    // The empty list shows that nothing of the longer earlier content survived the second save.
    EXPECT_TRUE(xq::loadSaveableAs<CouponCache>(key)->codes.empty());

    // Without a sub-settings name the file sits right in the application's folder.
    ASSERT_TRUE(xq::saveSaveable({"XQWooTest", std::nullopt, "Shops"}, nlohmann::json::array()));
    EXPECT_TRUE(fs::exists(home_ / "XQWooTest" / "Shops.json"));
}

TEST_F(Saveable, NamesNeverLeaveTheirFolder) {
    // The expected paths spell out the escaping. A dot is escaped only at the start of a name,
    // while slashes, backslashes, control characters and the percent sign are escaped where they
    // stand: "../../escape" becomes "%2E.%2F..%2Fescape", and "v1.2" stays as it is. An empty name
    // becomes a lone "%", which no other name can produce, because an escape has two hex digits
    // after its percent sign.
    const std::pair<xq::SaveableKey, fs::path> cases[] = {
        {{"XQWooTest", std::nullopt, "../../escape"}, "XQWooTest/%2E.%2F..%2Fescape.json"},
        {{"XQWooTest", "..", ".."}, "XQWooTest/%2E./%2E..json"},
        {{"..", ".", "."}, "%2E./%2E/%2E.json"},
        {{"XQWooTest", "/etc", "passwd"}, "XQWooTest/%2Fetc/passwd.json"},
        {{"XQWooTest", std::nullopt, ".hidden"}, "XQWooTest/%2Ehidden.json"},
        {{"XQWooTest", std::nullopt, "My Shop 100%"}, "XQWooTest/My Shop 100%25.json"},
        {{"XQWooTest", std::nullopt, "a\\b\nc"}, "XQWooTest/a%5Cb%0Ac.json"},
        {{"XQWooTest", "", ""}, "XQWooTest/%/%.json"},
        {{"XQWooTest", std::nullopt, "v1.2"}, "XQWooTest/v1.2.json"},
    };
    for (const auto& [key, relative] : cases) {
        EXPECT_EQ(xq::saveablePath(key), home_ / relative) << relative;
        ASSERT_TRUE(xq::saveSaveable(key, nlohmann::json{{"name", key.configurationName}})) << relative;
        EXPECT_TRUE(fs::exists(home_ / relative)) << relative;
        // The original name comes back from the content, not from the escaped file name.
        EXPECT_EQ((*xq::loadSaveable(key))["name"], key.configurationName);
    }
    // Everything stayed under the configuration home.
    for (const auto& entry : fs::directory_iterator(dir_.path().toStdString()))
        EXPECT_EQ(entry.path(), home_);
    // Distinct names never share a file.
    EXPECT_NE(xq::saveablePath({"A", std::nullopt, "a b"}), xq::saveablePath({"A", std::nullopt, "a%20b"}));
    // A missing sub-settings name adds no folder, giving A/x.json, while an empty one adds the
    // folder "%", giving A/%/x.json.
    EXPECT_NE(xq::saveablePath({"A", std::nullopt, "x"}), xq::saveablePath({"A", "", "x"}));
}

TEST_F(Saveable, UnreadableFileIsMovedAsideAndNeverOverwritten) {
    const xq::SaveableKey key{"XQWooTest", std::nullopt, "Shops"};
    const fs::path file = xq::saveablePath(key);
    writeFile(file, "{\"shops\": [truncated");

    ::testing::internal::CaptureStdout();
    // The load returns nothing, as for a file that does not exist, so the printed line is what
    // tells the two apart. It must name the file and be a single line.
    EXPECT_FALSE(xq::loadSaveable(key));
    const std::string report = ::testing::internal::GetCapturedStdout();
    EXPECT_NE(report.find("Shops.json"), std::string::npos);
    EXPECT_EQ(std::count(report.begin(), report.end(), '\n'), 1);

    EXPECT_FALSE(fs::exists(file));
    auto files = filesBeside(file);
    ASSERT_EQ(files.size(), 1u);
    EXPECT_TRUE(files[0].string().starts_with("Shops.json.unreadable-")) << files[0];
    // The broken text is kept byte for byte under the new name, so whatever the user had in it can
    // still be recovered.
    EXPECT_EQ(readFile(file.parent_path() / files[0]), "{\"shops\": [truncated");

    // Saving is possible again at once, since the broken file no longer holds the name, and the
    // copy set aside must not change.
    ASSERT_TRUE(xq::saveSaveable(key, nlohmann::json{{"shops", nlohmann::json::array()}}));
    EXPECT_EQ(readFile(file.parent_path() / files[0]), "{\"shops\": [truncated");
    EXPECT_TRUE(xq::loadSaveable(key));

    // A second broken file in the same second gets a name of its own.
    writeFile(file, "");
    ::testing::internal::CaptureStdout();
    EXPECT_FALSE(xq::loadSaveable(key));
    ::testing::internal::GetCapturedStdout();
    // The empty text replaced the good Shops.json and was then moved aside itself, so the folder
    // holds the two unreadable copies and nothing else. One would mean that the second had
    // overwritten the first.
    EXPECT_EQ(filesBeside(file).size(), 2u);
}

// Only a file that holds one value and nothing after it is read: text after the value, a NUL
// byte included (which the parser alone would take for the end), sets the file aside.
TEST_F(Saveable, AFileWithAnythingAfterItsValueIsSetAside) {
    using namespace std::string_literals;
    const xq::SaveableKey key{"XQWooTest", "Coupons", "shop-1"};
    const fs::path file = xq::saveablePath(key);
    const std::string value = R"({"configurationName":"shop-1","codes":["A"]})";
    // The NULs need the s suffix, which takes the length of the literal: appending a plain "\0" as
    // a C string would add nothing, and the case would test the value alone.
    const struct {
        const char* name;
        std::string text;
        bool read;
    } cases[] = {
        {"the value alone", value + "\n", true},
        {"a NUL after it", value + "\0"s, false},
        {"a NUL and more after it", value + "\n\0NOT JSON AT ALL {{{"s, false},
        {"text after it", value + " x", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Clearing the folder removes the copy the previous case set aside, so each case starts
        // with its own file only.
        fs::remove_all(file.parent_path());
        writeFile(file, c.text);
        ::testing::internal::CaptureStdout();
        const auto loaded = xq::loadSaveableAs<CouponCache>(key);
        const std::string report = ::testing::internal::GetCapturedStdout();
        // Three signs must agree in each case: a file that is read gives a value, stays in place
        // and prints nothing, while one that is refused gives none, is moved and is reported.
        EXPECT_EQ(loaded.has_value(), c.read);
        EXPECT_EQ(fs::exists(file), c.read);
        EXPECT_EQ(report.empty(), c.read) << report;
    }
}

TEST(SaveableDepth, NestingIsCountedOutsideStringsOnly) {
    // Gives depth arrays inside one another, so nested(3) is "[[[]]]". An object around it adds
    // one level, which is why maxJsonDepth - 1 is the deepest that still passes inside {"a":...}.
    auto nested = [](int depth) { return std::string(depth, '[') + std::string(depth, ']'); };
    const struct {
        std::string text;
        bool allowed;
    } cases[] = {
        {nested(xq::maxJsonDepth), true},
        {nested(xq::maxJsonDepth + 1), false},
        {"{\"a\":" + nested(xq::maxJsonDepth - 1) + "}", true},
        {"{\"a\":" + nested(xq::maxJsonDepth) + "}", false},
        {"[\"" + std::string(2000, '[') + "\"]", true},               // brackets inside a string
        {"[\"\\\"" + std::string(2000, '{') + "\"]", true},           // after an escaped quote
        {std::string(600, '[') + std::string(100, ']') + "]", false}, // invalid, still too deep
        {"", true},
    };
    for (const auto& c : cases) {
        bool tooDeep = false;
        // Only JsonTooDeep counts as a refusal for depth. A plain parse error is let go, as for
        // the empty text, which is invalid but not deep. The text of 600 opening and 101 closing
        // brackets must give JsonTooDeep although it is invalid too, so depth has to be judged
        // before the parser complains.
        try {
            (void)xq::parseJson(c.text);
        } catch (const xq::JsonTooDeep&) {
            tooDeep = true;
        } catch (const nlohmann::json::parse_error&) {
        }
        EXPECT_EQ(!tooDeep, c.allowed) << c.text.substr(0, 40);
        // The same limit is checked on values already built. The library's own parser is used with
        // exceptions off, so invalid text gives a discarded value and is skipped, while values
        // over the limit can still be made to try jsonDepthAllowed and jsonText.
        const auto value = nlohmann::json::parse(c.text, nullptr, false);
        if (!value.is_discarded()) {
            EXPECT_EQ(xq::jsonDepthAllowed(value), c.allowed) << c.text.substr(0, 40);
            // An empty text is how jsonText refuses, and it cannot be mistaken for a result, since
            // any JSON value takes at least one character.
            EXPECT_EQ(xq::jsonText(value).empty(), !c.allowed);
        }
    }
}

TEST_F(Saveable, DeeplyNestedOrNonRegularFilesAreSetAsideAtOnce) {
    const xq::SaveableKey key{"XQWooTest", "default", "default"};
    const fs::path file = xq::saveablePath(key);
    // Deep enough that code calling itself once per level would be likely to run out of stack.
    const int deep = 300000;
    // An ordinary open of a fifo for reading blocks until someone opens it for writing, and nobody
    // does here, so a load that did not look at the kind of file first would hang the test.
    for (const std::string kind : {"deep", "fifo", "folder"}) {
        SCOPED_TRACE(kind);
        fs::remove_all(file.parent_path());
        fs::create_directories(file.parent_path());
        if (kind == "deep")
            writeFile(file, R"({"wooList":[{"id":"a","x":)" + std::string(deep, '[') +
                                std::string(deep, ']') + "}]}");
        else if (kind == "fifo")
            ASSERT_EQ(::mkfifo(file.c_str(), 0600), 0);
        else
            fs::create_directory(file);

        ::testing::internal::CaptureStdout();
        EXPECT_FALSE(xq::loadSaveable(key));
        const std::string report = ::testing::internal::GetCapturedStdout();
        EXPECT_EQ(std::count(report.begin(), report.end(), '\n'), 1) << report;
        if (kind != "folder") { // a folder cannot be hard-linked or renamed over a free name here
            // symlink_status looks at the name itself, so even a dangling link left in its place
            // would count as still there.
            EXPECT_FALSE(fs::exists(fs::symlink_status(file)));
            auto files = filesBeside(file);
            ASSERT_EQ(files.size(), 1u);
            EXPECT_TRUE(files[0].string().starts_with("default.json.unreadable-"));
        }
    }
}

// A saved file goes through the one JSON reader: a member nobody reads costs its tree all the
// same, so a file past the memory budget is set aside before anything is built, and its line says
// which budget it passed (never a byte of its content).
TEST_F(Saveable, FilesPastTheJsonMemoryBudgetAreSetAsideWithTheReason) {
    const xq::SaveableKey key{"XQWooTest", "Coupons", "shop-1"};
    const fs::path file = xq::saveablePath(key);
    // Builds a valid configuration with an extra member holding count empty arrays. The outer
    // object, the name and the two lists add four values, so maxJsonValues - 5 elements make one
    // less than the limit in total, and maxJsonValues elements make four more.
    auto wide = [](std::size_t count) {
        std::string text = R"({"configurationName":"shop-1","codes":[],"ignored":[)";
        for (std::size_t i = 0; i < count; ++i)
            text += i ? ",[]" : "[]";
        return text + "]}";
    };
    const struct {
        const char* name;
        std::string text;
        const char* reason; // nothing: the file is read
    } cases[] = {
        {"a wide ignored member within the budget", wide(xq::maxJsonValues - 5), nullptr},
        {"a wide ignored member past the values", wide(xq::maxJsonValues), "1000000 values"},
        {"a 40 MiB ignored member",
         R"({"configurationName":"shop-1","codes":[],"ignored":")" + std::string(std::size_t(40) << 20, 'x') +
             R"("})",
         "32 MiB"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(file.parent_path());
        writeFile(file, c.text);
        ::testing::internal::CaptureStdout();
        const auto loaded = xq::loadSaveableAs<CouponCache>(key);
        const std::string report = ::testing::internal::GetCapturedStdout();
        // The unknown member "ignored" is no obstacle to decoding: within the budget the file
        // loads, so in the other cases it is the budget that stops it.
        EXPECT_EQ(loaded.has_value(), c.reason == nullptr);
        if (!c.reason) {
            EXPECT_EQ(report, "");
            continue;
        }
        EXPECT_NE(report.find(c.reason), std::string::npos) << report;
        EXPECT_EQ(std::count(report.begin(), report.end(), '\n'), 1) << report;
        // The 40 MiB member is made of the letter x alone, so a run of four in the report would
        // mean that content had leaked into it.
        EXPECT_EQ(report.find("xxxx"), std::string::npos);
        EXPECT_FALSE(fs::exists(file));
        ASSERT_EQ(filesBeside(file).size(), 1u);
        // The copy set aside must have the full size, as a file too big to parse is still moved
        // whole.
        EXPECT_EQ(fs::file_size(file.parent_path() / filesBeside(file)[0]), c.text.size());
    }
}

TEST_F(Saveable, AValueNestedTooDeepIsNeverWritten) {
    const xq::SaveableKey key{"XQWooTest", "default", "default"};
    ASSERT_TRUE(xq::saveSaveable(key, nlohmann::json{{"wooList", nlohmann::json::array()}}));
    // Kept so that the end of the test can show that the refused saves did not touch the good
    // file.
    const std::string before = readFile(xq::saveablePath(key));

    nlohmann::json deep = nlohmann::json::array();
    // A pointer walks down to the innermost array, so the tree is built by a loop and not by
    // recursion. Each array gets a single element, so the one pointed at does not move while it is
    // filled.
    nlohmann::json* inner = &deep;
    for (int i = 0; i < 300000; ++i) {
        inner->push_back(nlohmann::json::array());
        inner = &inner->back();
    }
    nlohmann::ordered_json orderedDeep = nlohmann::ordered_json::array();
    nlohmann::ordered_json* orderedInner = &orderedDeep;
    // The outermost array is already one level, so maxJsonDepth rounds give maxJsonDepth + 1
    // levels: the smallest depth that must be refused, tried here on the ordered type.
    for (int i = 0; i < xq::maxJsonDepth; ++i) {
        orderedInner->push_back(nlohmann::ordered_json::array());
        orderedInner = &orderedInner->back();
    }
    nlohmann::json root = nlohmann::json::object();
    // Moving hands the tree over as it is; a copy would recurse through all 300000 levels.
    root["wooList"] = std::move(deep);
    EXPECT_FALSE(xq::saveSaveable(key, root));
    EXPECT_FALSE(xq::saveSaveable(key, orderedDeep));
    EXPECT_EQ(readFile(xq::saveablePath(key)), before);
}

TEST_F(Saveable, FileThatDoesNotDecodeAsTheTypeIsUnreadable) {
    const xq::SaveableKey key{"XQWooTest", "Coupons", "Default"};
    // The file is valid JSON, so parsing succeeds and the failure comes from decoding: "codes" is
    // a number and "configurationName" is missing.
    ASSERT_TRUE(xq::saveSaveable(key, nlohmann::json{{"codes", 42}}));

    ::testing::internal::CaptureStdout();
    EXPECT_FALSE(xq::loadSaveableAs<CouponCache>(key));
    EXPECT_FALSE(::testing::internal::GetCapturedStdout().empty());
    // A failure to decode has the same outcome as broken JSON: the file leaves its name and is the
    // one entry in the folder, under another name.
    EXPECT_FALSE(fs::exists(xq::saveablePath(key)));
    EXPECT_EQ(filesBeside(xq::saveablePath(key)).size(), 1u);
}

TEST_F(Saveable, SaveFailsWhereNoFolderCanBeMade) {
    // A plain file takes the name the application's folder needs. The save has to report this by
    // returning false, not by throwing.
    writeFile(home_ / "XQWooTest", "a file where the folder should be");
    EXPECT_FALSE(xq::saveSaveable({"XQWooTest", std::nullopt, "Shops"}, nlohmann::json::object()));
}

TEST_F(Saveable, RelativeXdgConfigHomeIsIgnored) {
    setenv("XDG_CONFIG_HOME", "relative/path", 1);
    const char* home = std::getenv("HOME");
    // The expected path is built from HOME, so the test cannot go on without it.
    ASSERT_TRUE(home);
    EXPECT_EQ(xq::configHome(), fs::path(home) / ".config");
}

// Writes handed over to be done off the calling thread: in order, the newest content winning, and
// every other call on a configuration seeing them.
TEST_F(Saveable, WritesHandedOverEndWithTheNewestContentAndEveryCallSeesThem) {
    const xq::SaveableKey a{"XQWooTest", std::nullopt, "A"};
    const xq::SaveableKey b{"XQWooTest", "Sub", "B"};
    // The padding makes each file more than 20000 bytes long, and onDisk parses the whole text, so
    // a partly written file would show up as a parse error.
    const auto value = [](int n) {
        return nlohmann::ordered_json{{"n", n}, {"pad", std::string(20000, 'x')}};
    };
    // Reads the file directly, going round the library, while loaded asks loadSaveable. Comparing
    // both tells what is on disk from what a caller is given.
    const auto onDisk = [&](const xq::SaveableKey& key) -> std::optional<int> {
        const std::string text = readFile(xq::saveablePath(key));
        if (text.empty())
            return std::nullopt;
        return nlohmann::json::parse(text).at("n").get<int>();
    };
    const auto loaded = [](const xq::SaveableKey& key) -> std::optional<int> {
        auto json = xq::loadSaveable(key);
        return json ? std::optional<int>(json->at("n").get<int>()) : std::nullopt;
    };

    struct Case {
        const char* name;
        std::function<void()> steps;
        std::optional<int> a, b; // what the files hold once every write has ended
        bool waitFirst;          // whether the check waits for the writer before reading
    };
    const Case cases[] = {
        {"a burst to two files, each left with its last content",
         [&] {
             // The last round hands over 40 for a and 140 for b. The two are interleaved, so the
             // newest content has to be tracked for each file separately.
             for (int n = 1; n <= 40; ++n) {
                 xq::saveSaveableLater(a, value(n));
                 xq::saveSaveableLater(b, value(100 + n));
             }
         },
         40, 140, true},
        {"a load right after the hand-over reads the newest content",
         [&] {
             xq::saveSaveableLater(a, value(1));
             xq::saveSaveableLater(a, value(2));
             EXPECT_EQ(loaded(a), 2);
         },
         2, std::nullopt, false},
        {"a direct save after a hand-over is newer and stays",
         [&] {
             xq::saveSaveableLater(a, value(1));
             EXPECT_TRUE(xq::saveSaveable(a, value(7)));
         },
         7, std::nullopt, true},
        {"a delete after a hand-over is newer: no file comes back",
         [&] {
             // Only b is sure to have a file, from the direct save of 5, so only its delete is
             // required to return true. The writes of 1 and 6 may still be on their way, and must
             // not bring the files back afterwards.
             xq::saveSaveableLater(a, value(1));
             xq::saveSaveable(b, value(5));
             xq::saveSaveableLater(b, value(6));
             xq::deleteSaveable(a);
             EXPECT_TRUE(xq::deleteSaveable(b));
         },
         std::nullopt, std::nullopt, true},
        {"a configuration on its way is among the names",
         [&] {
             xq::saveSaveableLater(b, value(3));
             EXPECT_EQ(xq::saveableConfigurationNames("XQWooTest", "Sub"), std::vector<std::string>{"B"});
         },
         std::nullopt, 3, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The wait at the end of the previous round left no write under way that could recreate
        // the folder after it is removed.
        fs::remove_all(home_);
        c.steps();
        // Where there is no wait, the call made in the steps must itself have brought the content
        // to disk: after loaded(a) gives 2, the file has to hold 2 already, so an answer from
        // memory alone would fail.
        if (c.waitFirst) {
            ASSERT_TRUE(xq::waitForSaves(std::chrono::seconds(60)));
        }
        EXPECT_EQ(onDisk(a), c.a);
        EXPECT_EQ(onDisk(b), c.b);
        ASSERT_TRUE(xq::waitForSaves(std::chrono::seconds(60)));
        // Loading once more after the wait shows that a late write did not undo the result.
        EXPECT_EQ(loaded(a), c.a);
        EXPECT_EQ(loaded(b), c.b);
    }
}

TEST_F(Saveable, AWriteHandedOverRunsOffTheCallersThreadAndAFailureIsTold) {
    // A file where the folder should be: no folder can be made.
    writeFile(home_ / "XQWooTest", "in the way");
    // Both are atomic because the failure callback sets them from another thread.
    std::atomic<int> failures{0};
    std::atomic<bool> onTheCallersThread{false};
    const auto caller = std::this_thread::get_id();
    xq::saveSaveableLater({"XQWooTest", std::nullopt, "A"}, nlohmann::ordered_json{{"n", 1}}, [&] {
        ++failures;
        onTheCallersThread = std::this_thread::get_id() == caller;
    });
    // The callback refers to local variables of this test, so it must have run before they go out
    // of scope, and before they are read below.
    ASSERT_TRUE(xq::waitForSaves(std::chrono::seconds(60)));
    EXPECT_EQ(failures, 1);
    EXPECT_FALSE(onTheCallersThread) << "the caller waited on the disk";
    EXPECT_EQ(readFile(home_ / "XQWooTest"), "in the way");
}

// A value built on the writer's thread: what the builder made is written, in line with the
// content handed over before and after it; a builder that throws is a failed write that leaves the
// file as it was.
TEST_F(Saveable, AValueBuiltOnTheWritersThreadIsWrittenInItsTurnAndAFailingBuildLeavesTheFile) {
    const xq::SaveableKey key{"XQWooTest", std::nullopt, "Built"};
    const auto caller = std::this_thread::get_id();
    std::atomic<bool> builtOnTheCallersThread{false};
    std::atomic<int> failures{0};
    const auto built = [&](int n) {
        // n is captured by value because the returned function runs later on the writer's thread,
        // when the parameter of built is gone. The flag and the caller's id belong to the test,
        // which waits for the writes before it ends.
        return [&, n] {
            // The flag is kept once set, so a later build on the right thread cannot hide an
            // earlier one on the caller's.
            builtOnTheCallersThread = builtOnTheCallersThread || std::this_thread::get_id() == caller;
            return nlohmann::ordered_json{{"n", n}};
        };
    };
    const auto onDisk = [&] {
        return nlohmann::json::parse(readFile(xq::saveablePath(key))).at("n").get<int>();
    };

    // Order is tried both ways round: a built 2 after a plain 1 must leave 2, and a plain 4 after
    // a built 3 must leave 4, however long the build takes. Whether 3 was ever written is not
    // checked.
    xq::saveSaveableLater(key, nlohmann::ordered_json{{"n", 1}});
    xq::saveSaveableBuiltLater(key, built(2));
    ASSERT_TRUE(xq::waitForSaves(std::chrono::seconds(60)));
    EXPECT_EQ(onDisk(), 2);
    xq::saveSaveableBuiltLater(key, built(3));
    xq::saveSaveableLater(key, nlohmann::ordered_json{{"n", 4}});
    ASSERT_TRUE(xq::waitForSaves(std::chrono::seconds(60)));
    EXPECT_EQ(onDisk(), 4);
    EXPECT_FALSE(builtOnTheCallersThread);

    // The return type is spelled out because a body that only throws would be deduced as void,
    // which gives no value to write.
    xq::saveSaveableBuiltLater(
        key, []() -> nlohmann::ordered_json { throw std::runtime_error("no value"); }, [&] { ++failures; });
    ASSERT_TRUE(xq::waitForSaves(std::chrono::seconds(60)));
    EXPECT_EQ(failures, 1);
    // The 4 from before is still there, so a failed build neither empties nor removes the file.
    EXPECT_EQ(onDisk(), 4);
}
