// Log: the system's one information-level log.
//
// Lines are plain text without prefix, tag or severity ("Backdrop tapped",
// "Requesting texture for page at index 7"). By default they go to stdout;
// an embedding app, the host harness or a test replaces the sink.
//
// Thread safety: Log() may be called from any thread (image workers report
// through it); the sink is called under a lock, one line at a time.
// Resource tracking: the sink is process-wide; SetLogSink(nullptr) restores
// stdout.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace engine {

using LogSink = std::function<void(std::string_view line)>;

// Writes one line. Never throws; a sink that throws is ignored for that line.
void Log(std::string_view line);

// Replaces the process-wide sink; an empty function restores stdout.
// Returns the previous sink so scoped captures can put it back.
LogSink SetLogSink(LogSink sink);

// Collects every line logged while it lives (tests and the harness use it).
class LogCapture {
public:
    LogCapture();
    ~LogCapture();
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    const std::vector<std::string>& lines() const { return lines_; }
    bool Contains(std::string_view line) const;
    void Clear() { lines_.clear(); }

private:
    std::vector<std::string> lines_;
    LogSink previous_;
};

}  // namespace engine
