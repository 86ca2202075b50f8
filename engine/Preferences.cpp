#include "engine/Preferences.h"

#include <cstdio>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <system_error>
#include <unistd.h>

#include "engine/Log.h"

namespace engine {

Preferences::Preferences(std::string path) : path_(std::move(path)) {
    if (path_.empty()) return;
    std::ifstream in(path_, std::ios::binary);
    if (!in) return;  // first run: nothing stored yet
    std::stringstream buffer;
    buffer << in.rdbuf();
    const nlohmann::json doc = nlohmann::json::parse(buffer.str(), nullptr, false);
    if (!doc.is_object()) {
        Log("Preferences file is unreadable, using defaults: " + path_);
        return;
    }
    for (const auto& [key, value] : doc.items())
        if (value.is_number_integer()) values_[key] = value.get<int>();
}

int Preferences::GetInt(std::string_view key, int defaultValue) const {
    auto it = values_.find(key);
    return it == values_.end() ? defaultValue : it->second;
}

bool Preferences::HasKey(std::string_view key) const { return values_.find(key) != values_.end(); }

void Preferences::SetInt(std::string_view key, int value) {
    auto it = values_.find(key);
    if (it != values_.end() && it->second == value) return;
    values_[std::string(key)] = value;
    Write();
}

void Preferences::Write() const {
    if (path_.empty()) return;
    nlohmann::json doc = nlohmann::json::object();
    for (const auto& [key, value] : values_) doc[key] = value;
    const std::string text = doc.dump();
    const std::string temp = path_ + ".tmp";
    std::FILE* f = std::fopen(temp.c_str(), "wb");
    bool ok = f && std::fwrite(text.data(), 1, text.size(), f) == text.size();
    if (f) ok = (std::fflush(f) == 0) && (fsync(fileno(f)) == 0) && ok;
    if (f) ok = (std::fclose(f) == 0) && ok;
    if (ok) ok = std::rename(temp.c_str(), path_.c_str()) == 0;
    if (!ok) {
        std::remove(temp.c_str());
        Log("Could not write preferences file: " + path_);
    }
}

}  // namespace engine
