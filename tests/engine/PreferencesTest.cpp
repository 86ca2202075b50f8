// Preferences kept across runs: atomic writes; defaults with one log line
// for anything at the path but a small JSON object (FIFOs, devices, folders
// and huge files included); values outside int's range refused; a failed
// write that says why.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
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

TEST(Preferences, AnythingButASmallJsonObjectGivesDefaultsAndOneLogLine) {
    // Each case lays something at the path; the preview must start at once
    // with the defaults (a FIFO would block a plain open, /dev/zero would
    // read until memory runs out) and say why in one line.
    const auto write = [](const std::filesystem::path& p, const std::string& text) { std::ofstream(p) << text; };
    const struct {
        const char* name;
        std::function<std::string(const std::filesystem::path&)> lay;  // returns the path to open
        const char* logged;  // the end of the one log line
    } cases[] = {
        {"garbage", [&](const auto& p) { write(p, "\x01\x02not json"); return p.string(); }, "(not a JSON object)"},
        {"truncated", [&](const auto& p) { write(p, "{\"discoveredTouchBook\": 1"); return p.string(); },
         "(not a JSON object)"},
        {"wrong shape", [&](const auto& p) { write(p, "[1, 2, 3]"); return p.string(); }, "(not a JSON object)"},
        {"empty", [&](const auto& p) { write(p, ""); return p.string(); }, "(not a JSON object)"},
        {"a FIFO", [](const auto& p) { EXPECT_EQ(::mkfifo(p.c_str(), 0600), 0); return p.string(); },
         "(not a regular file)"},
        {"a device", [](const auto&) { return std::string("/dev/zero"); }, "(not a regular file)"},
        {"a folder", [](const auto& p) { std::filesystem::create_directory(p); return p.string(); },
         "(not a regular file)"},
        {"too large",
         [&](const auto& p) {
             write(p, "{\"discoveredTouchBook\": 1" + std::string(engine::Preferences::kMaxFileBytes, ' ') + "}");
             return p.string();
         },
         "(larger than 65536 bytes)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto path = TempFile("corrupt");
        const std::string opened = c.lay(path);
        engine::LogCapture log;
        engine::Preferences prefs(opened);
        EXPECT_EQ(prefs.GetInt("discoveredTouchBook", 7), 7);
        ASSERT_EQ(log.lines().size(), 1u);
        EXPECT_EQ(log.lines()[0], "Preferences file is unreadable, using defaults: " + opened + " " + c.logged);
        std::filesystem::remove(path);
    }
}

TEST(Preferences, ValuesThatAreNotIntsAreRefusedNotTruncated) {
    const auto path = TempFile("values");
    std::ofstream(path) << R"({"discoveredTouchBook": 4294967297, "discoveredTouchPrints": 1, "x": "yes",)"
                        << R"( "y": 2.5, "z": -2147483648})";
    engine::LogCapture log;
    engine::Preferences prefs(path.string());
    EXPECT_EQ(prefs.GetInt("discoveredTouchBook", 7), 7);
    EXPECT_EQ(prefs.GetInt("discoveredTouchPrints"), 1);
    EXPECT_EQ(prefs.GetInt("z"), -2147483648);
    EXPECT_FALSE(prefs.HasKey("x"));
    ASSERT_EQ(log.lines().size(), 1u);
    EXPECT_EQ(log.lines()[0],
              "Preferences file values ignored (not a whole number from -2147483648 to 2147483647): "
              "discoveredTouchBook, x, y");
    std::filesystem::remove(path);
}

TEST(Preferences, WritesStayBounded) {
    // A write runs on the frame thread, so it must stay small and rare: an
    // unchanged value is not written again, and the keys are capped both
    // when set and when read.
    const auto path = TempFile("bounded");
    engine::Preferences prefs(path.string());
    prefs.SetInt("discoveredTouchBook", 1);
    ASSERT_TRUE(std::filesystem::exists(path));
    std::filesystem::remove(path);
    prefs.SetInt("discoveredTouchBook", 1);
    EXPECT_FALSE(std::filesystem::exists(path));  // the same value: no write
    prefs.SetInt("discoveredTouchBook", 2);
    EXPECT_EQ(engine::Preferences(path.string()).GetInt("discoveredTouchBook"), 2);

    for (size_t i = 1; i < engine::Preferences::kMaxKeys; ++i) prefs.SetInt("k" + std::to_string(i), 1);
    const auto full = std::filesystem::file_size(path);
    engine::LogCapture log;
    prefs.SetInt("one too many", 1);
    EXPECT_FALSE(prefs.HasKey("one too many"));
    ASSERT_EQ(log.lines().size(), 1u);
    EXPECT_EQ(log.lines()[0], "Preferences are full (256 keys), not kept: one too many");
    EXPECT_EQ(std::filesystem::file_size(path), full);
    EXPECT_LT(full, engine::Preferences::kMaxFileBytes);
    EXPECT_EQ(engine::Preferences(path.string()).GetInt("k255"), 1);

    // A file with more keys than that is refused whole.
    std::ofstream(path) << "{\"extra\": 1" << [] {
        std::string members;
        for (size_t i = 1; i <= engine::Preferences::kMaxKeys; ++i) members += ", \"k" + std::to_string(i) + "\": 1";
        return members;
    }() << "}";
    log.Clear();
    EXPECT_EQ(engine::Preferences(path.string()).GetInt("extra", 7), 7);
    ASSERT_EQ(log.lines().size(), 1u);
    EXPECT_EQ(log.lines()[0], "Preferences file is unreadable, using defaults: " + path.string() + " (more than 256 keys)");
    std::filesystem::remove(path);
}

TEST(Preferences, AFailedWriteSaysWhyAndKeepsTheValueForThisRun) {
    const auto folder = TempFile("prefs-folder");
    std::filesystem::create_directory(folder);
    const struct {
        const char* name;
        std::string path;
        std::string logged;  // empty: the write succeeds
    } cases[] = {
        {"no such folder", "/nonexistent-dir/prefs.json",
         "Could not write preferences file: /nonexistent-dir/prefs.json (create /nonexistent-dir/prefs.json.tmp: "
         "No such file or directory)"},
        {"a folder at the path", folder.string(),
         "Could not write preferences file: " + folder.string() + " (not a regular file)"},
        {"a FIFO at the path", (folder / "fifo.json").string(),
         "Could not write preferences file: " + (folder / "fifo.json").string() + " (not a regular file)"},
        {"a FIFO at the temporary name", (folder / "p.json").string(), ""},
    };
    ASSERT_EQ(::mkfifo((folder / "p.json.tmp").c_str(), 0600), 0);
    ASSERT_EQ(::mkfifo((folder / "fifo.json").c_str(), 0600), 0);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        engine::Preferences prefs(c.path);
        engine::LogCapture log;
        prefs.SetInt("k", 3);
        EXPECT_EQ(prefs.GetInt("k"), 3);
        if (c.logged.empty()) {
            EXPECT_TRUE(log.lines().empty());
            EXPECT_EQ(engine::Preferences(c.path).GetInt("k"), 3);
        } else {
            ASSERT_EQ(log.lines().size(), 1u);
            EXPECT_EQ(log.lines()[0], c.logged);
            EXPECT_FALSE(std::filesystem::exists(c.path + ".tmp"));
        }
    }
    // What was at the paths is still there, untouched.
    EXPECT_TRUE(std::filesystem::is_directory(folder));
    EXPECT_TRUE(std::filesystem::is_fifo(folder / "fifo.json"));
    std::filesystem::remove_all(folder);
}

}  // namespace
