// preview-soak: plays a seeded random host session through the host harness
// (preview-host, on the no-GPU backend) for a number of frames, and checks
// that memory stays bounded.
//
// The session sends configurations of every product type and size, hostile
// ones among them (unknown types, zero, negative and huge sizes, element
// counts from 0 to 10,000 and beyond, garbage documents), answers the
// preview's image requests after a random delay with good, corrupt and
// missing files, sends bursts of notifications for pages and covers, and
// plays taps, drags, keys, view sizes and camera words. Every so many frames
// it samples the harness's resident memory (from /proc), the textures held
// and the image loads not yet completed.
//
// It fails when the harness dies, when a sample exceeds a bound, or when the
// resident memory or the textures held keep growing over the last half of
// the run (the last quarter's median above the third quarter's by more than
// a margin). Paced, each frame waits (running zero-length frames) until the
// decoders have caught up, as on a phone whose frames are slower than this
// machine's; unpaced, frames run as fast as the harness takes them, far
// faster than the decoders.
//
// Usage: preview-soak [--frames N] [--seed S] [--unpaced] [--host PATH]
//                     [--rss-limit-mb M] [--texture-limit T] [--pending-limit P] [--trace]
// Prints a summary line with the figures, then `soak paced: ok` (or
// unpaced) or the reason it failed; exits 0 only when it passed.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <nlohmann/json.hpp>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/TestImages.h"

namespace {

struct Options {
    long frames = 100000;
    std::uint64_t seed = 1;
    bool paced = true;
    std::string host = PREVIEW_HOST_BINARY;
    long rssLimitMb = 1024;
    long textureLimit = 64;
    long pendingLimit = 32;
    bool trace = false;  // every sample to stderr
};

struct Sample {
    long frame = 0;
    long rssKb = 0;
    long textures = 0;
    long textureKb = 0;
    long pending = 0;
    // What the process holds besides its textures' pixels, which come and
    // go with the images on view: the part in which a leak shows.
    long otherKb() const { return std::max(0L, rssKb - textureKb); }
};

// The image files the host answers with, written once into a fresh folder.
class ImageFiles {
public:
    ImageFiles() {
        const auto pixel = [](int x, int y) {
            return testimages::Rgba{static_cast<std::uint8_t>(x), static_cast<std::uint8_t>(y),
                                    static_cast<std::uint8_t>((x / 16 + y / 16) % 2 ? 200 : 40), 255};
        };
        // From a thumbnail to a page, and now and then a photo as large as
        // the largest texture or larger (decoding those sets the pace).
        const int sizes[][2] = {{64, 48}, {300, 200}, {200, 300}, {640, 480}, {1024, 768}};
        int n = 0;
        for (const auto& s : sizes)
            good_.push_back(Write("page" + std::to_string(n++) + ".jpeg", testimages::EncodeJpeg(s[0], s[1], pixel, 85)));
        good_.push_back(Write("page.png", testimages::EncodePng(256, 256, pixel)));
        large_.push_back(Write("large.jpeg", testimages::EncodeJpeg(2048, 1536, pixel, 85)));
        large_.push_back(Write("larger.jpeg", testimages::EncodeJpeg(3000, 2000, pixel, 85)));
        const std::vector<std::uint8_t> jpeg = testimages::EncodeJpeg(400, 300, pixel, 85);
        bad_.push_back(Write("truncated.jpeg", {jpeg.begin(), jpeg.begin() + static_cast<long>(jpeg.size() / 3)}));
        bad_.push_back(Write("text.jpeg", {'n', 'o', 'p', 'e'}));
        bad_.push_back(temp_ / "missing.jpeg");
        bad_.push_back(folder());
        bad_.push_back("relative.jpeg");
        bad_.push_back("http://127.0.0.1/page.jpeg");
        bad_.push_back("");
    }
    std::string folder() const { return temp_.path().string(); }
    // A good file mostly (a large one in one of ten), a bad one in
    // `badPercent` of the answers.
    const std::string& Pick(std::mt19937_64& rng, int badPercent) const {
        const int roll = static_cast<int>(rng() % 100);
        const auto& from = roll < badPercent ? bad_ : roll < badPercent + 10 ? large_ : good_;
        return from[rng() % from.size()];
    }

private:
    std::string Write(const std::string& name, const std::vector<std::uint8_t>& bytes) {
        testimages::WriteFile(temp_ / name, bytes);
        return temp_ / name;
    }
    testimages::TempFolder temp_;
    std::vector<std::string> good_, large_, bad_;
};

// The harness as a child process: commands in, lines out. Writing and
// reading interleave (poll), so neither side can block the other however
// much either has to say.
class Harness {
public:
    Harness(const std::string& binary, const std::string& prefs) {
        int in[2], out[2];
        if (::pipe2(in, O_CLOEXEC) != 0 || ::pipe2(out, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
        pid_ = ::fork();
        if (pid_ < 0) throw std::runtime_error("fork failed");
        if (pid_ == 0) {
            ::dup2(in[0], STDIN_FILENO);
            ::dup2(out[1], STDOUT_FILENO);
            ::execl(binary.c_str(), binary.c_str(), "--prefs", prefs.c_str(), static_cast<char*>(nullptr));
            std::perror("exec preview-host");
            ::_exit(127);
        }
        ::close(in[0]);
        ::close(out[1]);
        toChild_ = in[1];
        fromChild_ = out[0];
        ::fcntl(toChild_, F_SETFL, O_NONBLOCK);
    }
    ~Harness() {
        if (toChild_ >= 0) ::close(toChild_);
        if (fromChild_ >= 0) ::close(fromChild_);
        if (pid_ > 0) {
            int status = 0;
            if (::waitpid(pid_, &status, WNOHANG) == 0) {
                ::kill(pid_, SIGTERM);
                ::waitpid(pid_, &status, 0);
            }
        }
    }
    pid_t pid() const { return pid_; }

    // Sends `commands` and then `sample`, and collects every line until the
    // sample's answer. std::nullopt when the harness has gone.
    std::optional<std::vector<long>> Exchange(std::string commands, std::vector<std::string>& lines) {
        commands += "sample\n";
        size_t written = 0;
        for (;;) {
            pollfd fds[2] = {{fromChild_, POLLIN, 0}, {toChild_, POLLOUT, 0}};
            const bool writing = written < commands.size();
            if (::poll(fds, writing ? 2 : 1, 30000) <= 0) return std::nullopt;  // hung or gone
            if (writing && (fds[1].revents & (POLLOUT | POLLERR | POLLHUP))) {
                const ssize_t n = ::write(toChild_, commands.data() + written, commands.size() - written);
                if (n < 0 && errno != EAGAIN) return std::nullopt;
                if (n > 0) written += static_cast<size_t>(n);
            }
            if (fds[0].revents & (POLLIN | POLLHUP | POLLERR)) {
                char buffer[65536];
                const ssize_t n = ::read(fromChild_, buffer, sizeof buffer);
                if (n <= 0) return std::nullopt;
                pending_.append(buffer, static_cast<size_t>(n));
                size_t start = 0;
                for (size_t nl; (nl = pending_.find('\n', start)) != std::string::npos; start = nl + 1) {
                    std::string line = pending_.substr(start, nl - start);
                    if (line.rfind("sample ", 0) == 0) {
                        pending_.erase(0, nl + 1);
                        std::istringstream in(line.substr(7));
                        std::vector<long> values(4);
                        for (long& v : values) in >> v;
                        return values;
                    }
                    lines.push_back(std::move(line));
                }
                pending_.erase(0, start);
            }
        }
    }

    long RssKb() const {
        std::ifstream status("/proc/" + std::to_string(pid_) + "/status");
        std::string key;
        long value = 0;
        while (status >> key) {
            if (key == "VmRSS:") {
                status >> value;
                return value;
            }
            status.ignore(1 << 16, '\n');
        }
        return 0;
    }

private:
    pid_t pid_ = -1;
    int toChild_ = -1, fromChild_ = -1;
    std::string pending_;
};

// The random host.
class Session {
public:
    Session(const Options& options, const ImageFiles& files) : options_(options), files_(files), rng_(options.seed) {}

    // The commands for one frame, ending with the frame itself; `frames` is
    // how many frames they run (a tap runs two).
    std::string NextFrame(long frame, int& frames) {
        std::string out;
        frames = 1;
        const bool burstier = !options_.paced;
        if (frame == 0 || Chance(1.0 / 400)) out += "LoadConfig " + Config() + "\n";
        if (Chance(1.0 / 3000)) out += "LoadConfig " + Hostile() + "\n";
        if (Chance(1.0 / 120)) {
            out += "tap " + Coord(width_) + " " + Coord(height_) + "\n";
            frames += 2;
        }
        if (Chance(1.0 / 90)) out += "tap " + std::to_string(width_ / 2) + " " + std::to_string(height_ / 2) + "\n",
                                     frames += 2;
        Drag(out);
        if (Chance(1.0 / 500)) out += std::string("key ") + (Chance(0.5) ? "X" : "Z") + "\n";
        if (Chance(1.0 / 4000)) {
            static const int sizes[][2] = {{1080, 1920}, {540, 960}, {1920, 1080}, {1, 1}, {16384, 16384}, {300, 5000}};
            const auto& s = sizes[rng_() % std::size(sizes)];
            width_ = s[0], height_ = s[1];
            out += "size " + std::to_string(width_) + " " + std::to_string(height_) + "\n";
        }
        if (Chance(1.0 / 2000)) {
            static const char* words[] = {"regular", "pivot", "turntable", "spin", ""};
            out += std::string("SetCameraBehaviour ") + words[rng_() % std::size(words)] + "\n";
        }
        if (Chance(burstier ? 1.0 / 150 : 1.0 / 1500)) Burst(out);
        // Answers that have waited long enough.
        for (size_t i = 0; i < answers_.size();) {
            if (answers_[i].first <= frame) {
                out += answers_[i].second;
                answers_[i] = std::move(answers_.back());
                answers_.pop_back();
            } else {
                ++i;
            }
        }
        out += "frame\n";
        return out;
    }

    // The preview's call-outs, answered later as a host would.
    void Heard(const std::string& line, long frame) {
        if (line.rfind("callout requestTextureForPageAtIndex ", 0) == 0) {
            const long index = std::strtol(line.c_str() + 37, nullptr, 10);
            if (Chance(0.03)) return;  // a host that never answers
            Answer(frame, Page(index));
        } else if (line.rfind("callout requestTexturesForBookCover", 0) == 0) {
            Answer(frame, Cover());
        } else if (line.rfind("error ", 0) == 0) {
            ++harnessErrors;
        }
    }

    long harnessErrors = 0;

private:
    bool Chance(double p) { return std::uniform_real_distribution<double>(0.0, 1.0)(rng_) < p; }
    int Between(int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng_); }
    std::string Coord(int extent) { return std::to_string(Between(0, std::max(extent - 1, 0))); }

    void Answer(long frame, std::string command) {
        if (answers_.size() < 20000) answers_.emplace_back(frame + Between(0, 30), std::move(command));
    }
    std::string Page(long index) {
        return "NotifyTextureForPage " +
               nlohmann::json{{"index", index}, {"imagePath", files_.Pick(rng_, 12)}}.dump() + "\n";
    }
    std::string Cover() {
        nlohmann::json doc{{"frontImagePath", files_.Pick(rng_, 8)},
                           {"spineImagePath", files_.Pick(rng_, 8)},
                           {"backImagePath", files_.Pick(rng_, 8)}};
        return "NotifyTexturesForBookCover " + doc.dump() + "\n";
    }

    // Fifty notifications in one frame: new files for pages that may be on
    // view, or new cover sets.
    void Burst(std::string& out) {
        const bool covers = Chance(0.4);
        for (int i = 0; i < 50; ++i) out += covers ? Cover() : Page(Between(-2, 40));
    }

    void Drag(std::string& out) {
        if (dragFrames_ == 0) {
            if (!Chance(1.0 / 300)) return;
            dragFrames_ = Between(2, 40);
            dragId_ = Between(1, 5);
            dragX_ = Between(0, width_), dragY_ = Between(0, height_);
            out += "touch down " + std::to_string(dragId_) + " " + std::to_string(dragX_) + " " +
                   std::to_string(dragY_) + "\n";
            return;
        }
        dragX_ += Between(-40, 40), dragY_ += Between(-40, 40);
        const bool last = --dragFrames_ == 0;
        out += std::string("touch ") + (last ? "up " : "move ") + std::to_string(dragId_) + " " +
               std::to_string(dragX_) + " " + std::to_string(dragY_) + "\n";
    }

    std::string Config() {
        static const char* types[] = {"loosePrints", "hardbackBook", "softcoverBook", "booklet", "boxedPrints"};
        static const char* finishes[] = {"gloss", "matt", "satin"};
        static const int counts[] = {1, 2, 3, 5, 8, 12, 20, 40, 100, 400};
        static const float sizes[][2] = {{0.15f, 0.1f}, {0.1f, 0.15f}, {0.21f, 0.297f}, {0.3f, 0.3f}, {0.05f, 0.4f}};
        const auto& size = sizes[rng_() % std::size(sizes)];
        nlohmann::json doc{{"productType", types[rng_() % std::size(types)]},
                           {"finishType", finishes[rng_() % std::size(finishes)]},
                           {"productWidth", size[0]},
                           {"productHeight", size[1]},
                           {"numberOfElements", counts[rng_() % std::size(counts)]},
                           {"baseColor", Colour()},
                           {"backdropColor", Colour()}};
        return doc.dump();
    }
    nlohmann::json Colour() {
        std::uniform_real_distribution<float> unit(0.f, 1.f);
        return {{"r", unit(rng_)}, {"g", unit(rng_)}, {"b", unit(rng_)}};
    }
    std::string Hostile() {
        switch (Between(0, 7)) {
            case 0: return R"({"productType":"loosePrints","productWidth":0.15,"productHeight":0.1,"numberOfElements":10000})";
            case 1: return R"({"productType":"loosePrints","productWidth":1e30,"productHeight":-5,"numberOfElements":3})";
            case 2: return R"({"productType":"loosePrints","productWidth":0,"productHeight":0,"numberOfElements":0})";
            case 3: return R"({"productType":"cube","numberOfElements":4})";
            case 4: return R"({"productType":"loosePrints","numberOfElements":10001})";
            case 5: return R"({"productType":"booklet","numberOfElements":-1,"baseColor":{"r":"red"}})";
            case 6: return std::string(R"({"productType":"loosePrints","finishType":")") + std::string(4096, 'x') + "\"}";
            default: return "{not json at all";
        }
    }

    const Options& options_;
    const ImageFiles& files_;
    std::mt19937_64 rng_;
    std::vector<std::pair<long, std::string>> answers_;
    int width_ = 1080, height_ = 1920;
    int dragFrames_ = 0, dragId_ = 1, dragX_ = 0, dragY_ = 0;
};

long Median(std::vector<long> v) {
    if (v.empty()) return 0;
    std::nth_element(v.begin(), v.begin() + static_cast<long>(v.size() / 2), v.end());
    return v[v.size() / 2];
}

// Why a sample breaks a bound, or empty.
std::string OverBound(const Options& o, const Sample& s) {
    if (s.rssKb > o.rssLimitMb * 1024)
        return "resident memory " + std::to_string(s.rssKb / 1024) + " MB at frame " + std::to_string(s.frame) +
               " is above the bound of " + std::to_string(o.rssLimitMb) + " MB";
    if (s.textures > o.textureLimit)
        return std::to_string(s.textures) + " textures held at frame " + std::to_string(s.frame) +
               ", above the bound of " + std::to_string(o.textureLimit);
    if (s.pending > o.pendingLimit)
        return std::to_string(s.pending) + " image loads pending at frame " + std::to_string(s.frame) +
               ", above the bound of " + std::to_string(o.pendingLimit);
    return {};
}

// Why the whole run shows growth over its last half, or empty: the last
// quarter's median against the third quarter's, with a margin for the
// noise. Resident memory is judged without the textures' pixels, which
// follow the sizes of the images that happen to be on view; what remains
// still swings by tens of megabytes with the decodes in flight (a large
// JPEG is decoded whole before it is shrunk) and the allocator's arenas,
// hence the margin of 64 MB or a quarter.
std::string KeepsGrowing(const std::vector<Sample>& samples) {
    if (samples.size() < 8) return {};
    const size_t q = samples.size() / 4;
    std::vector<long> rss3, rss4, tex3, tex4;
    for (size_t i = 2 * q; i < 3 * q; ++i) rss3.push_back(samples[i].otherKb()), tex3.push_back(samples[i].textures);
    for (size_t i = 3 * q; i < samples.size(); ++i)
        rss4.push_back(samples[i].otherKb()), tex4.push_back(samples[i].textures);
    const long r3 = Median(rss3), r4 = Median(rss4);
    if (r4 > r3 + std::max<long>(64 * 1024, r3 / 4))
        return "resident memory besides textures keeps growing over the last half: median " + std::to_string(r3 / 1024) +
               " MB, then " + std::to_string(r4 / 1024) + " MB";
    const long t3 = Median(tex3), t4 = Median(tex4);
    if (t4 > t3 + 8)
        return "textures held keep growing over the last half: median " + std::to_string(t3) + ", then " +
               std::to_string(t4);
    return {};
}

int Usage() {
    std::cerr << "usage: preview-soak [--frames N] [--seed S] [--unpaced] [--host PATH] [--rss-limit-mb M]"
                 " [--texture-limit T] [--pending-limit P] [--trace]\n";
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    Options o;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        const bool hasValue = i + 1 < argc;
        if (a == "--unpaced") o.paced = false;
        else if (a == "--trace") o.trace = true;
        else if (a == "--frames" && hasValue) o.frames = std::atol(argv[++i]);
        else if (a == "--seed" && hasValue) o.seed = std::strtoull(argv[++i], nullptr, 10);
        else if (a == "--host" && hasValue) o.host = argv[++i];
        else if (a == "--rss-limit-mb" && hasValue) o.rssLimitMb = std::atol(argv[++i]);
        else if (a == "--texture-limit" && hasValue) o.textureLimit = std::atol(argv[++i]);
        else if (a == "--pending-limit" && hasValue) o.pendingLimit = std::atol(argv[++i]);
        else return Usage();
    }
    if (o.frames < 1) return Usage();
    ::signal(SIGPIPE, SIG_IGN);

    const char* name = o.paced ? "paced" : "unpaced";
    ImageFiles files;
    Harness harness(o.host, files.folder() + "/prefs.json");
    Session session(o, files);
    const long every = std::max(1L, o.frames / 400);
    std::vector<Sample> samples;
    std::vector<std::string> lines;
    long frame = 0, pacingFrames = 0, logLines = 0, nextSample = 0;
    long peakPending = 0;
    std::string failure;
    const auto started = std::chrono::steady_clock::now();

    while (frame < o.frames && failure.empty()) {
        int frames = 1;
        std::string commands = session.NextFrame(frame, frames);
        std::optional<std::vector<long>> sample = harness.Exchange(std::move(commands), lines);
        // Paced: let the decoders catch up before the next frame.
        for (int wait = 0; sample && o.paced && (*sample)[3] > 0 && wait < 20000; ++wait) {
            std::this_thread::sleep_for(std::chrono::microseconds(100));
            sample = harness.Exchange("frame 1 0\n", lines);
            ++pacingFrames;
        }
        if (!sample) {
            failure = "the harness ended or stopped answering at frame " + std::to_string(frame);
            break;
        }
        for (const std::string& line : lines) {
            session.Heard(line, frame);
            if (line.rfind("log ", 0) == 0) ++logLines;
        }
        lines.clear();
        peakPending = std::max(peakPending, (*sample)[3]);
        if (frame >= nextSample) {
            samples.push_back({frame, harness.RssKb(), (*sample)[1], (*sample)[2] / 1024, (*sample)[3]});
            failure = OverBound(o, samples.back());
            nextSample += every;
        }
        frame += frames;
    }
    if (failure.empty()) {
        if (auto last = harness.Exchange("", lines)) {
            samples.push_back({frame, harness.RssKb(), (*last)[1], (*last)[2] / 1024, (*last)[3]});
            failure = OverBound(o, samples.back());
        }
        if (failure.empty()) failure = KeepsGrowing(samples);
    }

    if (o.trace)
        for (const Sample& t : samples)
            std::fprintf(stderr, "sample %ld: RSS %ld MB (%ld MB besides textures), %ld textures, %ld loads pending\n",
                         t.frame, t.rssKb / 1024, t.otherKb() / 1024, t.textures, t.pending);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    long peakRss = 0, peakTextures = 0;
    for (const Sample& s : samples) peakRss = std::max(peakRss, s.rssKb), peakTextures = std::max(peakTextures, s.textures);
    const Sample first = samples.empty() ? Sample{} : samples.front();
    const Sample last = samples.empty() ? Sample{} : samples.back();
    std::printf("soak %s: %ld frames (+%ld pacing) in %.0f s, seed %llu; RSS start %ld MB, peak %ld MB, end %ld MB; "
                "textures peak %ld, end %ld; pending loads peak %ld; %ld log lines, %ld harness errors\n",
                name, frame, pacingFrames, seconds, static_cast<unsigned long long>(o.seed), first.rssKb / 1024,
                peakRss / 1024, last.rssKb / 1024, peakTextures, last.textures, peakPending, logLines,
                session.harnessErrors);
    if (failure.empty())
        std::printf("soak %s: ok\n", name);
    else
        std::printf("soak %s: FAILED: %s\n", name, failure.c_str());
    return failure.empty() ? 0 : 1;
}
