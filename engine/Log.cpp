/*
 * Sends each line to one process-wide sink, or to stdout while that is empty, with a single mutex
 * guarding both use and replacement.
 */
#include "engine/Log.h"

#include <cstdio>
#include <mutex>

namespace engine {
namespace {

std::mutex& SinkMutex() {
    static std::mutex mutex;
    return mutex;
}

LogSink& Sink() {
    static LogSink sink;
    return sink;
}

}  // namespace

void Log(std::string_view line) {
    // Held during the sink call, so a sink must not call Log or SetLogSink itself.
    std::lock_guard lock(SinkMutex());
    LogSink& sink = Sink();
    if (!sink) {
        std::fwrite(line.data(), 1, line.size(), stdout);
        std::fputc('\n', stdout);
        std::fflush(stdout);
        return;
    }
    try {
        sink(line);
    } catch (...) {
        // A failing sink must not take the frame down; the line is lost.
    }
}

LogSink SetLogSink(LogSink sink) {
    std::lock_guard lock(SinkMutex());
    LogSink previous = std::move(Sink());
    Sink() = std::move(sink);
    return previous;
}

LogCapture::LogCapture() {
    // The sink keeps this object's address, and nested captures must end in reverse order to
    // restore correctly.
    previous_ = SetLogSink([this](std::string_view line) { lines_.emplace_back(line); });
}

LogCapture::~LogCapture() { SetLogSink(std::move(previous_)); }

bool LogCapture::Contains(std::string_view line) const {
    for (const std::string& l : lines_)
        if (l == line) return true;
    return false;
}

}  // namespace engine
