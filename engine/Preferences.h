// Preferences: integers by key, kept across runs in one file.
//
// The embedding app names the file (an empty path keeps them in memory
// only). The file is read once at construction, and only if it is a regular
// file of at most kMaxFileBytes: it is opened without blocking, so a FIFO or
// a device at the path cannot stall start-up, and a huge file is refused
// before it is read. A missing file gives the defaults silently; anything
// else that is not a JSON object of at most kMaxKeys members gives the
// defaults and one log line. Members that are not whole numbers within int's
// range are ignored with one log line naming them, never cut down to fit.
//
// Every SetInt that changes a value writes the whole file atomically: a
// fresh temporary file beside it, synced, then renamed over it, so a crash
// mid-write never leaves half a file; anything at the path but a regular
// file or a link (a FIFO, a device, a folder) is never replaced, and the
// values then live for this run only. The write stays on the frame thread
// because it is bounded: at most kMaxKeys small members, and a value is
// written only when it changes (the products set each of theirs once). A
// failed write is logged with the step and the system's reason.
// Frame thread only.
#pragma once

#include <cstddef>
#include <map>
#include <string>
#include <string_view>

namespace engine {

class Preferences {
public:
    static constexpr std::size_t kMaxFileBytes = 64 * 1024;
    static constexpr std::size_t kMaxKeys = 256;

    explicit Preferences(std::string path = {});

    int GetInt(std::string_view key, int defaultValue = 0) const;
    bool HasKey(std::string_view key) const;
    // Stores and writes through; a failed write is logged and the value is
    // still kept for this run. A new key beyond kMaxKeys is refused and logged.
    void SetInt(std::string_view key, int value);

    const std::string& path() const { return path_; }

private:
    void Write() const;

    std::string path_;
    std::map<std::string, int, std::less<>> values_;
};

}  // namespace engine
