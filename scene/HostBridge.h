// HostBridge: the way out to the host app (the call-outs).
//
// The scene coordinator makes every call-out through one bridge: the
// desktop C callback (api/), the JNI bridge on a phone (api/), the printing
// bridge of the desktop programs, or a recorder in tests. A bridge reports any failure by throwing; the coordinator catches
// it, logs "Exception calling out to Android" and the failure's message, and
// goes on, so a host that misbehaves can never stop a frame.
// Frame thread only.
#pragma once

#include <cstdio>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace preview {

class HostBridge {
public:
    virtual ~HostBridge() = default;
    // Calls the host's method `method` with one text argument. Throws on failure.
    virtual void CallOut(std::string_view method, std::string_view argument) = 0;
};

// Prints each call-out as the line "callout <method> <argument>" on standard
// output: the programs that run without a host app (the viewer, the headless
// renderer, the host harness) show call-outs for what they are, not as
// failures.
class PrintingHostBridge final : public HostBridge {
public:
    void CallOut(std::string_view method, std::string_view argument) override {
        std::string line = "callout ";
        line.append(method).append(" ").append(argument).append("\n");
        std::fwrite(line.data(), 1, line.size(), stdout);
        std::fflush(stdout);
    }
};

// Keeps every call-out, in order; for tests and the harness.
class RecordingHostBridge final : public HostBridge {
public:
    void CallOut(std::string_view method, std::string_view argument) override {
        calls.emplace_back(std::string(method), std::string(argument));
    }
    std::vector<std::pair<std::string, std::string>> calls;
};

}  // namespace preview
