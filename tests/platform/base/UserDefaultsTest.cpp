/*
 * Tests for the settings store that lives in a JSON file. They cover values that survive
 * reopening, concurrent writers, moving aside anything at the path that exists but cannot be
 * loaded, the depth limit on stored values, registered defaults, data versus text, coercions on
 * read, failed writes, the process-wide standard store, and batching writes to the end of a
 * main-loop turn. Each test gets a fresh TempFolder. The fixture reads the file back with a
 * non-throwing parse, and log capture counts the warnings a step emits.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <set>
#include <sstream>
#include <thread>
#include <vector>

#include "TempFolder.h"
#include "platform/base/Log.h"
#include "platform/base/RunLoop.h"
#include "platform/base/UserDefaults.h"

using base::UserDefaults;
using nlohmann::json;

namespace {

class UserDefaultsTest : public testing::Test {
protected:
    // Declared before path so the folder exists when path is initialised from it; members are
    // built in declaration order, so swapping the two would read an unbuilt member.
    TempFolder folder;
    std::string path = folder.file("Preferences/zorvik.defaults.json");

    // With exceptions off, parse returns a discarded value on a missing or bad file, so checks
    // like is_object fail instead of throwing.
    json fileContents() const {
        std::ifstream file(path);
        return json::parse(file, nullptr, false);
    }
    // Creates the Preferences folder first because the ofstream cannot create folders; the
    // temporary stream closes at the end of the statement, before any store opens the file.
    void writeFile(const std::string& text) const {
        std::filesystem::create_directories(folder.file("Preferences"));
        std::ofstream(path) << text;
    }
};

// A settings file of a phone that has a code.
const std::string kStoredSettings = "{\"oneCodePerDevice\": \"2VZRT4DR\", \"runsToShowReview\": 4}";

// levels opening brackets followed by as many closing ones; for example 3 gives [[[]]], arrays
// nested three deep.
std::string nestedArrays(int levels) { return std::string(size_t(levels), '[') + std::string(size_t(levels), ']'); }

// Reads the raw bytes in binary mode so a file's exact content can be compared, including a
// cut-short or very deep one.
std::string bytesOf(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    std::ostringstream bytes;
    bytes << file.rdbuf();
    return bytes.str();
}

}  // namespace

TEST_F(UserDefaultsTest, ValuesSurviveARestart) {
    {
        // The inner scope destroys the store before reopening; the store writes unwritten changes
        // as it goes away.
        UserDefaults defaults(path);
        defaults.setBool(true, "flag");
        defaults.setInteger(-42, "count");
        defaults.setDouble(0.25, "ratio");
        defaults.setString("hello", "name");
        defaults.setObject(json{{"a", json::array({1, 2})}}, "dict");
        // Four bytes including a NUL and 0xFF; the explicit length keeps the NUL from ending the
        // string, and the round trip shows binary data survives the JSON file.
        defaults.setData(std::string("\0\xff\x01z", 4), "blob");
        defaults.setString("gone", "removed");
        defaults.removeObjectForKey("removed");
    }
    UserDefaults reopened(path);
    EXPECT_TRUE(reopened.boolForKey("flag"));
    EXPECT_EQ(reopened.integerForKey("count"), -42);
    EXPECT_DOUBLE_EQ(reopened.doubleForKey("ratio"), 0.25);
    EXPECT_EQ(reopened.stringForKey("name"), "hello");
    EXPECT_EQ(reopened.dictionaryForKey("dict"), (json{{"a", json::array({1, 2})}}));
    EXPECT_EQ(reopened.dataForKey("blob"), std::string("\0\xff\x01z", 4));
    // A removed key is gone after reopening: objectForKey yields null for it.
    EXPECT_TRUE(reopened.objectForKey("removed").is_null());
}

TEST_F(UserDefaultsTest, ConcurrentWritersLoseNothingAndLeaveValidJson) {
    constexpr int kThreads = 6;
    constexpr int kKeys = 40;
    {
        UserDefaults defaults(path);
        std::vector<std::thread> writers;
        for (int t = 0; t < kThreads; ++t) {
            writers.emplace_back([&, t] {
                // Keys differ across threads, so all 40 writes of each of the 6 threads must
                // survive, 240 in all.
                for (int k = 0; k < kKeys; ++k) defaults.setInteger(t * 1000 + k, "k" + std::to_string(t) + "." + std::to_string(k));
            });
        }
        for (auto& writer : writers) writer.join();
    }
    auto contents = fileContents();
    ASSERT_TRUE(contents.is_object());
    // 6 threads times 40 keys gives 240 top-level entries.
    EXPECT_EQ(contents.size(), size_t(kThreads * kKeys));
    UserDefaults reopened(path);
    for (int t = 0; t < kThreads; ++t) {
        for (int k = 0; k < kKeys; ++k) {
            EXPECT_EQ(reopened.integerForKey("k" + std::to_string(t) + "." + std::to_string(k)), t * 1000 + k);
        }
    }
    // Every write replaced the store by rename: no temporary file is left beside it.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder.file("Preferences")), {}), 1);
}

// Only a missing file starts the store empty without a word. Whatever else stands at the path is
// moved aside as it is, said once, and the store's first write goes to a new file beside it.
TEST_F(UserDefaultsTest, OnlyAMissingFileStartsEmptySilentlyAndAnythingElseIsSetAsideWhole) {
    namespace fs = std::filesystem;
    // A valid settings file outside Preferences, used as the link target; its bytes must still be
    // unchanged at the end.
    const std::string elsewhere = folder.file("elsewhere.json");
    std::ofstream(elsewhere) << kStoredSettings;
    struct Case {
        const char* name;
        std::function<void()> make;
        fs::file_type kept;  // what stands under the new name; none: nothing is set aside
        std::string bytes;   // a regular file's bytes, kept as they were
    };
    // The first 30 characters of the valid file, cut mid-file so it does not parse as JSON.
    const std::string cutShort = kStoredSettings.substr(0, 30);
    // Valid JSON but nested 300,000 levels, far past the 64-level bound the store reads, so it
    // must be treated as unreadable rather than parsed.
    const std::string deep = "{\"oneCodePerDevice\": \"2VZRT4DR\", \"deep\": " + nestedArrays(300000) + "}";
    const Case cases[] = {
        {"absent", [] {}, fs::file_type::none, ""},
        {"unreadable",
         [&] {
             writeFile(kStoredSettings);
             // Mode 000, so opening for reading fails unless the user is privileged.
             fs::permissions(path, fs::perms::none);
         },
         fs::file_type::regular, kStoredSettings},
        {"a directory", [&] { fs::create_directories(path); }, fs::file_type::directory, ""},
        {"a FIFO",
         [&] {
             fs::create_directories(folder.file("Preferences"));
             ASSERT_EQ(mkfifo(path.c_str(), 0600), 0);
         },
         fs::file_type::fifo, ""},
        {"a link to a store elsewhere",
         [&] {
             fs::create_directories(folder.file("Preferences"));
             fs::create_symlink(elsewhere, path);
         },
         fs::file_type::symlink, ""},
        {"cut short", [&] { writeFile(cutShort); }, fs::file_type::regular, cutShort},
        {"nested 300,000 levels", [&] { writeFile(deep); }, fs::file_type::regular, deep},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts with no Preferences folder, so leftovers of the previous case cannot be
        // counted.
        fs::remove_all(folder.file("Preferences"));
        c.make();
        if (std::string(c.name) == "unreadable" && std::ifstream(path).is_open()) {
            // A privileged user (root) reads a file whatever its mode; the launch test runs this
            // case without the privilege.
            std::cout << "[ SKIPPED  ] unreadable: this user reads a file of mode 000\n";
            continue;
        }

        // Captures only what the constructor logs, so the single line expected below comes from
        // loading.
        base::Log::startCapture();
        UserDefaults defaults(path);
        const auto lines = base::Log::stopCapture();
        // No case yields a stored code: the absent path holds nothing, and every other case must
        // not be read, not even the link to a valid file.
        EXPECT_EQ(defaults.stringForKey("oneCodePerDevice"), std::nullopt);
        EXPECT_EQ(defaults.foundUnreadableFile(), c.kept != fs::file_type::none);

        std::vector<fs::path> setAside;
        if (fs::exists(folder.file("Preferences"))) {
            for (const auto& entry : fs::directory_iterator(folder.file("Preferences"))) {
                // Set-aside entries keep the store's file name followed by an unreadable- suffix;
                // the prefix match collects them.
                if (entry.path().filename().string().starts_with("zorvik.defaults.json.unreadable-")) {
                    setAside.push_back(entry.path());
                }
            }
        }
        if (c.kept == fs::file_type::none) {
            EXPECT_TRUE(lines.empty());
            EXPECT_TRUE(setAside.empty());
        } else {
            ASSERT_EQ(lines.size(), 1u);
            // The one log line names both the original path and where it was moved.
            EXPECT_NE(lines[0].find(path), std::string::npos) << lines[0];
            ASSERT_EQ(setAside.size(), 1u);
            EXPECT_NE(lines[0].find(setAside[0].string()), std::string::npos) << lines[0];
            // symlink_status rather than status, so a moved link is checked as a link and not as
            // the valid file it points to.
            EXPECT_EQ(fs::symlink_status(setAside[0]).type(), c.kept);
            if (c.kept == fs::file_type::regular) {
                // Gives the owner read access, which the moved mode-000 file lacks, before its
                // bytes are compared.
                fs::permissions(setAside[0], fs::perms::owner_read);
                EXPECT_EQ(bytesOf(setAside[0]), c.bytes);
            }
            if (c.kept == fs::file_type::symlink) {
                // The link was moved as a link and still points at the file elsewhere.
                EXPECT_EQ(fs::read_symlink(setAside[0]), elsewhere);
            }
        }

        // The first write creates a new regular file at the path, holding only this key.
        defaults.setString("Y1NVFEPC", "oneCodePerDevice");
        ASSERT_TRUE(defaults.synchronize());
        EXPECT_EQ(fileContents(), (json{{"oneCodePerDevice", "Y1NVFEPC"}}));
        if (c.kept == fs::file_type::regular) {
            EXPECT_EQ(bytesOf(setAside[0]), c.bytes) << "never overwritten";
        }
    }
    // Writing through the path never followed the link into the file elsewhere.
    EXPECT_EQ(bytesOf(elsewhere), kStoredSettings);
}

// Two damaged files met within the same second each keep their own name.
TEST_F(UserDefaultsTest, ASecondUnreadableFileIsSetAsideBesideTheFirst) {
    // Each pass writes a cut-off JSON text at the path and opens a store, which moves it aside;
    // the multiset below checks that both texts are kept and neither overwrote the other.
    for (const std::string& text : {std::string("{\"first\": tr"), std::string("{\"second\": fa")}) {
        writeFile(text);
        UserDefaults defaults(path);
        EXPECT_TRUE(defaults.foundUnreadableFile());
    }
    std::multiset<std::string> kept;
    for (const auto& entry : std::filesystem::directory_iterator(folder.file("Preferences"))) {
        if (entry.path().filename().string().starts_with("zorvik.defaults.json.unreadable-")) {
            kept.insert(bytesOf(entry.path()));
        }
    }
    EXPECT_EQ(kept, (std::multiset<std::string>{"{\"first\": tr", "{\"second\": fa"}));
}

// What the store writes it reads back at the next launch: a value nesting as deep as the file's
// bound of 64 levels, under the file's own object, is refused.
TEST_F(UserDefaultsTest, AValueNestedBeyondWhatALaunchReadsBackIsNotStored) {
    {
        UserDefaults defaults(path);
        // 63 arrays inside the file's own object make 64 levels, within the bound, so this is
        // stored; 64 arrays would make 65.
        defaults.setObject(json::parse(nestedArrays(63)), "deepest");
        base::Log::startCapture();
        defaults.setObject(json::parse(nestedArrays(64)), "deeper");
        // The refusal is logged once and leaves the key unset.
        EXPECT_EQ(base::Log::stopCapture().size(), 1u);
        EXPECT_TRUE(defaults.objectForKey("deeper").is_null());
    }
    UserDefaults reopened(path);
    // The file holding the deepest accepted value reopens cleanly, so writing and reading agree on
    // the bound.
    EXPECT_FALSE(reopened.foundUnreadableFile());
    EXPECT_EQ(reopened.objectForKey("deepest"), json::parse(nestedArrays(63)));
}

TEST_F(UserDefaultsTest, RegisteredDefaultsAreReadButNeverPersisted) {
    UserDefaults defaults(path);
    // Registered values answer reads only for keys with no stored value.
    defaults.registerDefaults({{"sound", true}, {"volume", 5}});
    EXPECT_TRUE(defaults.boolForKey("sound"));
    EXPECT_EQ(defaults.integerForKey("volume"), 5);

    defaults.setInteger(7, "volume");
    EXPECT_EQ(defaults.integerForKey("volume"), 7);
    defaults.removeObjectForKey("volume");
    // Removing the stored 7 exposes the registered 5 again.
    EXPECT_EQ(defaults.integerForKey("volume"), 5);
    ASSERT_TRUE(defaults.synchronize());

    // Registered values never reach the file, and the only stored key was removed, so the file
    // holds an empty object.
    EXPECT_EQ(fileContents(), json::object());
    UserDefaults reopened(path);
    // A new store without registration reads false for the missing bool.
    EXPECT_FALSE(reopened.boolForKey("sound"));
}

TEST_F(UserDefaultsTest, DataAndTextStayToldApart) {
    {
        UserDefaults defaults(path);
        defaults.setData("hello", "bytes");
        defaults.setString("aGVsbG8=", "text");  // base64 of "hello", stored as text
    }
    UserDefaults reopened(path);
    EXPECT_EQ(reopened.dataForKey("bytes"), "hello");
    // Reading each key as the other kind gives nothing, so stored bytes are never confused with
    // text that looks like their encoding.
    EXPECT_EQ(reopened.stringForKey("bytes"), std::nullopt);
    EXPECT_TRUE(reopened.dictionaryForKey("bytes").is_null());
    EXPECT_EQ(reopened.stringForKey("text"), "aGVsbG8=");
    EXPECT_EQ(reopened.dataForKey("text"), std::nullopt);
}

TEST_F(UserDefaultsTest, ReadsCoerceLikeThePlatform) {
    UserDefaults defaults(path);
    defaults.setString("YES", "yes");
    defaults.setString(" 7x", "seven");
    defaults.setInteger(7, "number");
    defaults.setDouble(0.5, "half");
    defaults.setBool(true, "flag");
    defaults.setObject(json::array({1}), "list");
    defaults.setObject(json{{"a", 1}}, "map");

    EXPECT_TRUE(defaults.boolForKey("yes"));
    // Leading spaces are skipped and reading stops at the first non-digit, so " 7x" gives 7.
    EXPECT_EQ(defaults.integerForKey("seven"), 7);
    // Numbers and bools read as strings; true gives "1".
    EXPECT_EQ(defaults.stringForKey("number"), "7");
    EXPECT_EQ(defaults.stringForKey("half"), "0.5");
    EXPECT_EQ(defaults.stringForKey("flag"), "1");
    // A container has no string form, and a missing key gives nullopt too.
    EXPECT_EQ(defaults.stringForKey("list"), std::nullopt);
    EXPECT_EQ(defaults.stringForKey("missing"), std::nullopt);
    // arrayForKey and dictionaryForKey each return null for the other container kind.
    EXPECT_TRUE(defaults.arrayForKey("map").is_null());
    EXPECT_TRUE(defaults.dictionaryForKey("list").is_null());
    EXPECT_EQ(defaults.arrayForKey("list"), json::array({1}));

    // Setting null leaves the key reading as null.
    defaults.setObject(nullptr, "map");
    EXPECT_TRUE(defaults.objectForKey("map").is_null());
}

TEST_F(UserDefaultsTest, FailedWriteIsReported) {
    std::ofstream(folder.file("plain-file")) << "x";
    // The path's parent is a regular file, so no folder can be made there and every write must
    // fail.
    UserDefaults defaults(folder.file("plain-file/store.json"));
    base::Log::startCapture();
    defaults.setBool(true, "flag");
    // synchronize reports the failed write with false and logs it once.
    EXPECT_FALSE(defaults.synchronize());
    EXPECT_EQ(base::Log::stopCapture().size(), 1u);
    EXPECT_TRUE(defaults.boolForKey("flag"));  // still readable in memory
}

TEST_F(UserDefaultsTest, StandardStoreCanBePointedAtATestFile) {
    // Points the shared store at this test's file.
    UserDefaults::resetStandardForTesting(path);
    auto& standard = UserDefaults::standard();
    standard.setInteger(3, "launches");
    // The change is written at the end of the loop turn, so running the loop until idle writes it.
    base::RunLoop::main().runUntilIdle();
    EXPECT_EQ(fileContents(), (json{{"launches", 3}}));

    TempFolder other;
    UserDefaults::resetStandardForTesting(other.file("other.json"));
    EXPECT_EQ(&UserDefaults::standard(), &standard);  // earlier references stay valid
    // Once repointed, the same object reads the other, empty file, so launches reads 0.
    EXPECT_EQ(standard.integerForKey("launches"), 0);
}

// A merged list of thousands of cameras set a key each and rewrote the whole file with fsync each
// time. Changes made in one turn of the main loop are written once, at its end, and whatever is
// still unwritten goes out at synchronize(), synchronizeAll() (background, termination) and when
// the store goes away.
TEST_F(UserDefaultsTest, ChangesOfOneTurnAreWrittenOnceBehindIt) {
    auto& loop = base::RunLoop::main();
    UserDefaults defaults(path);
    for (int i = 0; i < 20000; ++i) defaults.setBool(true, "seen_" + std::to_string(i));
    // 20,000 sets in one turn cause no write until the turn ends, and then exactly one.
    EXPECT_EQ(defaults.fileWrites(), 0u);
    loop.runUntilIdle();
    EXPECT_EQ(defaults.fileWrites(), 1u);
    EXPECT_EQ(fileContents().size(), 20000u);

    // Nothing changed: nothing written.
    ASSERT_TRUE(defaults.synchronize());
    loop.runUntilIdle();
    EXPECT_EQ(defaults.fileWrites(), 1u);

    // A write made at once leaves nothing for the turn's end.
    defaults.setInteger(5, "volume");
    // synchronize writes at once, making 2; the turn-end write then finds nothing unwritten, so
    // the count stays at 2.
    ASSERT_TRUE(defaults.synchronize());
    loop.runUntilIdle();
    EXPECT_EQ(defaults.fileWrites(), 2u);
    EXPECT_EQ(fileContents()["volume"], 5);

    // The loop dropping the write unrun (a reset) does not stop the next one.
    defaults.setInteger(6, "volume");
    // If the store still counted on the dropped turn-end write, it would post no new one and 7
    // would never reach the file.
    loop.reset();
    defaults.setInteger(7, "volume");
    loop.runUntilIdle();
    EXPECT_EQ(fileContents()["volume"], 7);
}

TEST_F(UserDefaultsTest, EveryStoreAliveIsWrittenAtSynchronizeAllAndAStoreGoingAway) {
    TempFolder other;
    const std::string otherPath = other.file("push.json");
    {
        UserDefaults settings(path);
        UserDefaults push(otherPath);
        settings.setString("de", "language");
        push.setInteger(60000, "last_handled_push");
        // Writes both stores at once, without running the loop.
        UserDefaults::synchronizeAll();
        EXPECT_EQ(fileContents(), (json{{"language", "de"}}));
        // A second store opened on the push file reads the value back, showing it was written.
        EXPECT_EQ(UserDefaults(otherPath).integerForKey("last_handled_push"), 60000);

        settings.setString("fr", "language");
    }
    // The fr change was never synchronized; it reached the file when the store went away.
    EXPECT_EQ(fileContents(), (json{{"language", "fr"}}));
    base::RunLoop::main().runUntilIdle();  // the write posted for a store gone is nothing
}

