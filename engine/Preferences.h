// Preferences: integers by key, kept across runs in one file.
//
// The embedding app names the file (an empty path keeps them in memory
// only). The file is read once at construction; a missing file gives the
// defaults silently, an unreadable or corrupt one gives the defaults and one
// log line. Every SetInt writes the whole file atomically: a temporary file
// beside it, then a rename, so a crash mid-write never leaves half a file.
// Frame thread only.
#pragma once

#include <map>
#include <string>
#include <string_view>

namespace engine {

class Preferences {
public:
    explicit Preferences(std::string path = {});

    int GetInt(std::string_view key, int defaultValue = 0) const;
    bool HasKey(std::string_view key) const;
    // Stores and writes through; a failed write is logged and the value is
    // still kept for this run.
    void SetInt(std::string_view key, int value);

    const std::string& path() const { return path_; }

private:
    void Write() const;

    std::string path_;
    std::map<std::string, int, std::less<>> values_;
};

}  // namespace engine
