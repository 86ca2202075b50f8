// Screenshot: images to and from PNG files (libspng), and a backend's last
// frame to a file.
//
// SaveScreenshot works with every backend that has pixels: the GL backends
// (windowed and headless) read their offscreen image; the no-GPU backend
// draws nothing and so has none, and SaveScreenshot says so.
#pragma once

#include <string>

#include "engine/RenderBackend.h"

namespace render {

// Writes RGBA8 rows top first as an 8-bit RGBA PNG. False with a reason on failure.
bool WritePng(const engine::Image& image, const std::string& path, std::string* error = nullptr);
// Reads any PNG into RGBA8 rows top first.
bool ReadPng(const std::string& path, engine::Image& image, std::string* error = nullptr);
// The backend's last frame to `path`.
bool SaveScreenshot(engine::RenderBackend& backend, const std::string& path, std::string* error = nullptr);

}  // namespace render
