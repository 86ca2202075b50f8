#include "engine/Preferences.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <limits>
#include <nlohmann/json.hpp>
#include <optional>

#include "engine/Log.h"

namespace engine {
namespace {

std::string Reason(const std::string& step) { return step + ": " + std::strerror(errno); }

// The file's text, or std::nullopt with `reason` set. A missing file is not
// an error: `reason` stays empty.
std::optional<std::string> ReadBounded(const std::string& path, std::string& reason) {
    // Non-blocking, so a FIFO or a device at the path cannot stall the open;
    // anything but a regular file is refused before a byte is read.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) {
        if (errno != ENOENT) reason = Reason("open");
        return std::nullopt;
    }
    std::optional<std::string> text;
    struct stat info {};
    if (::fstat(fd, &info) != 0) {
        reason = Reason("stat");
    } else if (!S_ISREG(info.st_mode)) {
        reason = "not a regular file";
    } else if (info.st_size > static_cast<off_t>(Preferences::kMaxFileBytes)) {
        reason = "larger than " + std::to_string(Preferences::kMaxFileBytes) + " bytes";
    } else {
        // Read one byte past the limit: a file growing while it is read is
        // refused too, rather than read without end.
        std::string buffer(Preferences::kMaxFileBytes + 1, '\0');
        size_t used = 0;
        for (;;) {
            const ssize_t n = ::read(fd, buffer.data() + used, buffer.size() - used);
            if (n < 0 && errno == EINTR) continue;
            if (n < 0) {
                reason = Reason("read");
                break;
            }
            used += static_cast<size_t>(n);
            if (n == 0 || used == buffer.size()) break;
        }
        if (reason.empty() && used > Preferences::kMaxFileBytes)
            reason = "larger than " + std::to_string(Preferences::kMaxFileBytes) + " bytes";
        else if (reason.empty())
            text = buffer.substr(0, used);
    }
    ::close(fd);
    return text;
}

bool WriteAll(int fd, const std::string& text) {
    size_t done = 0;
    while (done < text.size()) {
        const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        done += static_cast<size_t>(n);
    }
    return true;
}

}  // namespace

Preferences::Preferences(std::string path) : path_(std::move(path)) {
    if (path_.empty()) return;
    std::string reason;
    const std::optional<std::string> text = ReadBounded(path_, reason);
    if (!text) {
        // First run: nothing stored yet, nothing to say.
        if (!reason.empty()) Log("Preferences file is unreadable, using defaults: " + path_ + " (" + reason + ")");
        return;
    }
    const nlohmann::json doc = nlohmann::json::parse(*text, nullptr, false);
    if (!doc.is_object() || doc.size() > kMaxKeys) {
        Log("Preferences file is unreadable, using defaults: " + path_ +
            (doc.is_object() ? " (more than " + std::to_string(kMaxKeys) + " keys)" : " (not a JSON object)"));
        return;
    }
    std::string refused;
    for (const auto& [key, value] : doc.items()) {
        // Whole numbers that fit only: a larger one is refused rather than
        // cut down to some other value.
        if (value.is_number_integer() && value >= std::numeric_limits<int>::min() &&
            value <= std::numeric_limits<int>::max())
            values_[key] = value.get<int>();
        else
            refused += (refused.empty() ? "" : ", ") + key;
    }
    if (!refused.empty())
        Log("Preferences file values ignored (not a whole number from " + std::to_string(std::numeric_limits<int>::min()) +
            " to " + std::to_string(std::numeric_limits<int>::max()) + "): " + refused);
}

int Preferences::GetInt(std::string_view key, int defaultValue) const {
    auto it = values_.find(key);
    return it == values_.end() ? defaultValue : it->second;
}

bool Preferences::HasKey(std::string_view key) const { return values_.find(key) != values_.end(); }

void Preferences::SetInt(std::string_view key, int value) {
    auto it = values_.find(key);
    if (it != values_.end() && it->second == value) return;
    if (it == values_.end() && values_.size() >= kMaxKeys) {
        Log("Preferences are full (" + std::to_string(kMaxKeys) + " keys), not kept: " + std::string(key));
        return;
    }
    values_[std::string(key)] = value;
    Write();
}

void Preferences::Write() const {
    if (path_.empty()) return;
    nlohmann::json doc = nlohmann::json::object();
    for (const auto& [key, value] : values_) doc[key] = value;
    const std::string text = doc.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    const std::string temp = path_ + ".tmp";
    std::string reason;
    // Only a preferences file is ever replaced: a FIFO, a device or a folder
    // at the path is left alone (the rename would put the file in its place,
    // and as root even over a device node). A link is replaced, not followed.
    struct stat existing {};
    if (::lstat(path_.c_str(), &existing) == 0 && !S_ISREG(existing.st_mode) && !S_ISLNK(existing.st_mode)) {
        Log("Could not write preferences file: " + path_ + " (not a regular file)");
        return;
    }
    // A fresh temporary file every time: whatever lies at its name (a FIFO,
    // a link, a stale half-written file) is removed rather than opened.
    ::unlink(temp.c_str());
    const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0644);
    if (fd < 0) {
        reason = Reason("create " + temp);
    } else {
        if (!WriteAll(fd, text))
            reason = Reason("write");
        else if (::fsync(fd) != 0)
            reason = Reason("sync");
        if (::close(fd) != 0 && reason.empty()) reason = Reason("close");
        if (reason.empty() && std::rename(temp.c_str(), path_.c_str()) != 0) reason = Reason("rename");
        if (!reason.empty()) ::unlink(temp.c_str());
    }
    if (!reason.empty()) Log("Could not write preferences file: " + path_ + " (" + reason + ")");
}

}  // namespace engine
