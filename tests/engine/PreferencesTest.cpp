// Preferences kept across runs: atomic writes, and defaults with one log line
// for files that are corrupt or cannot be written.
#include <gtest/gtest.h>

#include <unistd.h>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "engine/Log.h"
#include "engine/Preferences.h"

namespace {

std::filesystem::path TempFile(const char* name) {
    auto p = std::filesystem::temp_directory_path() / (std::string("preview-") + name + "-" + std::to_string(::getpid()));
    std::filesystem::remove(p);
    return p;
}

TEST(Preferences, SurviveARestartAndWriteAtomically) {
    const auto path = TempFile("prefs");
    {
        engine::Preferences prefs(path.string());
        EXPECT_EQ(prefs.GetInt("discoveredTouchPrints"), 0);
        prefs.SetInt("discoveredTouchPrints", 1);
    }
    engine::Preferences again(path.string());
    EXPECT_EQ(again.GetInt("discoveredTouchPrints"), 1);
    EXPECT_FALSE(std::filesystem::exists(path.string() + ".tmp"));
    std::filesystem::remove(path);
}

TEST(Preferences, CorruptOrUnwritableFilesGiveDefaultsAndOneLogLine) {
    const struct {
        const char* name;
        const char* content;
        bool logs;
    } cases[] = {
        {"garbage", "\x01\x02not json", true},
        {"truncated", "{\"discoveredTouchBook\": 1", true},
        {"wrong shape", "[1, 2, 3]", true},
        {"empty", "", true},
        {"wrong value type", "{\"discoveredTouchBook\": \"yes\"}", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto path = TempFile("corrupt");
        std::ofstream(path) << c.content;
        engine::LogCapture log;
        engine::Preferences prefs(path.string());
        EXPECT_EQ(prefs.GetInt("discoveredTouchBook", 7), 7);
        EXPECT_EQ(log.lines().size(), c.logs ? 1u : 0u);
        std::filesystem::remove(path);
    }

    engine::LogCapture log;
    engine::Preferences unwritable("/nonexistent-dir/prefs.json");
    unwritable.SetInt("k", 3);
    EXPECT_EQ(unwritable.GetInt("k"), 3);  // kept for this run
    ASSERT_EQ(log.lines().size(), 1u);
    EXPECT_EQ(log.lines()[0], "Could not write preferences file: /nonexistent-dir/prefs.json");
}

}  // namespace
