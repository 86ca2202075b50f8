// ViewerApp: the preview in an SDL2 window with a GLES 3.0 context.
//
// One frame: poll SDL events (each goes through HandleEvent), run the
// preview's frame with the measured frame time, swap the window when the
// preview drew (the render interval may skip frames; the window then keeps
// its last image), then wait for the next frame at the scene's target
// frame rate where the swap does not already wait for the display.
//
// Events. HandleEvent(event) is the one entry point. Mouse buttons always
// reach Preview::MouseButton (the primary button's held state; pixels with
// the origin bottom-left). Then the optional `eventHook` may consume the
// event, then the MouseTouchMapper turns mouse, wheel and fingers into
// touches (Preview::Touch), and what is left is handled here: the window's
// close and resize events and the keys (F toggles the frame-rate display,
// F12 saves a screenshot, Escape quits, every other key goes to
// Preview::Key).
#pragma once

#include <SDL.h>

#include <functional>
#include <memory>
#include <string>

#include "api/Preview.h"
#include "apps/viewer/MouseTouchMapper.h"
#include "scene/HostBridge.h"

namespace render {
class FrameRateDisplay;
class GlesBackend;
}  // namespace render

namespace viewer {

struct ViewerOptions {
    int width = 540;   // window size in screen points
    int height = 960;
    std::string assetFolder;
    std::string preferencesPath;
    bool testRig = true;
    std::string testRigConfiguration;  // JSON; empty: the rig's own
    bool showFrameRate = false;
    bool sampleObjects = false;        // add the renderer's sample objects
    bool vsync = true;
    int frames = 0;                    // stop after this many frames (0: run until closed)
    std::string screenshotPath;        // PNG written after the last frame (or on key P)
    float fixedDeltaTime = 0.f;        // > 0: every frame advances by this much
    // At the last frame, compare what reached the window with the offscreen
    // image; Run() returns 3 when they differ (a test of the present path).
    bool checkWindow = false;
};

class ViewerApp {
public:
    explicit ViewerApp(ViewerOptions options);
    ~ViewerApp();
    ViewerApp(const ViewerApp&) = delete;
    ViewerApp& operator=(const ViewerApp&) = delete;

    // Creates the window, the context and the preview. False with a message logged.
    bool Init();
    // Runs until the window closes or the frame count is reached; the exit code.
    int Run();

    // One SDL event; see the header comment.
    void HandleEvent(const SDL_Event& event);
    // Sees every event first; returns true to consume it.
    std::function<bool(const SDL_Event&)> eventHook;

    preview::Preview* preview() { return preview_.get(); }
    SDL_Window* window() { return window_; }
    // Drawable size in pixels (the preview's view size).
    int pixelWidth() const { return pixelWidth_; }
    int pixelHeight() const { return pixelHeight_; }

private:
    void UpdateSize();
    bool SaveScreenshot(const std::string& path);
    bool WindowMatchesOffscreen();

    ViewerOptions options_;
    SDL_Window* window_ = nullptr;
    SDL_GLContext context_ = nullptr;
    // Shows the call-outs on standard output; outlives the preview.
    preview::PrintingHostBridge hostBridge_;
    std::unique_ptr<preview::Preview> preview_;
    render::GlesBackend* backend_ = nullptr;  // owned by the preview
    render::FrameRateDisplay* frameRate_ = nullptr;
    std::unique_ptr<MouseTouchMapper> touches_;
    int pixelWidth_ = 0, pixelHeight_ = 0;
    bool quit_ = false;
    bool screenshotRequested_ = false;
};

// SDL key -> engine key (Unknown for keys the engine has no name for).
engine::Key KeyFromSdl(SDL_Keycode key);

}  // namespace viewer
