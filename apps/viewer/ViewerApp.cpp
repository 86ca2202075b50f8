/*
 * Opens an SDL window with a GLES context, hands a renderer and its scene to a preview, and then
 * drives that preview from a single loop. Init has to succeed before Run or HandleEvent, since
 * both use the window and the preview without checking them. The preview owns the backend; the
 * pointers kept here to the backend and to the frame-rate display only borrow. Events set flags
 * such as the quit and screenshot requests, and Run acts on them at fixed points of the frame, so
 * a picture is saved after drawing and not in the middle of event handling.
 */
#include "apps/viewer/ViewerApp.h"

#include <chrono>
#include <cstdlib>
#include <thread>

#include "content/PreviewScene.h"
#include "content/SampleContent.h"
#include "scene/SceneCoordinator.h"
#include "engine/Log.h"
#include "render/FrameRateDisplay.h"
#include "render/GlesBackend.h"
#include "render/Screenshot.h"

namespace viewer {

// Letters and digits are mapped by offset, which relies on both SDL's codes and the engine's enum
// running without gaps: SDLK_d lies 3 past SDLK_a and so becomes Key::A + 3. Keypad and right-hand
// variants fold into one engine key.
engine::Key KeyFromSdl(SDL_Keycode k) {
    using engine::Key;
    if (k >= SDLK_a && k <= SDLK_z) return static_cast<Key>(static_cast<int>(Key::A) + (k - SDLK_a));
    if (k >= SDLK_0 && k <= SDLK_9) return static_cast<Key>(static_cast<int>(Key::Num0) + (k - SDLK_0));
    switch (k) {
        case SDLK_EQUALS: case SDLK_PLUS: case SDLK_KP_PLUS: return Key::Equals;
        case SDLK_MINUS: case SDLK_KP_MINUS: return Key::Minus;
        case SDLK_SPACE: return Key::Space;
        case SDLK_ESCAPE: return Key::Escape;
        case SDLK_RETURN: case SDLK_KP_ENTER: return Key::Return;
        case SDLK_TAB: return Key::Tab;
        case SDLK_LSHIFT: case SDLK_RSHIFT: return Key::LeftShift;
        case SDLK_LCTRL: case SDLK_RCTRL: return Key::LeftControl;
        case SDLK_LALT: case SDLK_RALT: return Key::LeftAlt;
        default: return Key::Unknown;
    }
}

ViewerApp::ViewerApp(ViewerOptions options) : options_(std::move(options)) {}

// Also runs after a failed Init, so each handle is tested. The order is the reverse of creation:
// GL objects need the context, the context needs its window, and SDL_Quit comes last.
ViewerApp::~ViewerApp() {
    // The preview (scene, then backend) goes while the context is current.
    if (context_) SDL_GL_MakeCurrent(window_, context_);
    preview_.reset();
    if (context_) SDL_GL_DeleteContext(context_);
    if (window_) SDL_DestroyWindow(window_);
    SDL_Quit();
}

bool ViewerApp::Init() {
    SDL_SetHint(SDL_HINT_OPENGL_ES_DRIVER, "1");
    if (SDL_Init(SDL_INIT_VIDEO | SDL_INIT_EVENTS) != 0) {
        engine::Log(std::string("Viewer: SDL_Init failed: ") + SDL_GetError());
        return false;
    }
    // SDL reads these attributes when it creates the window and the context, so they must all be
    // set before the loop below.
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_ES);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 0);
    SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
    // The renderer draws offscreen (MSAA, sRGB, depth) and copies to the window.
    SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, 0);
    SDL_GL_SetAttribute(SDL_GL_STENCIL_SIZE, 0);
    SDL_GL_SetAttribute(SDL_GL_MULTISAMPLEBUFFERS, 0);
    const Uint32 flags = SDL_WINDOW_OPENGL | SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI;
    // EGL first (as on a phone); GLX with an ES profile where X11's EGL is missing.
    for (const char* forceEgl : {"1", "0"}) {
        SDL_SetHint(SDL_HINT_VIDEO_X11_FORCE_EGL, forceEgl);
        // The window is created anew for each attempt, because the choice between EGL and GLX is
        // tied to the window and cannot be changed on an existing one.
        window_ = SDL_CreateWindow("Print preview", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, options_.width,
                                   options_.height, flags);
        if (!window_) {
            engine::Log(std::string("Viewer: cannot create a window: ") + SDL_GetError());
            return false;
        }
        context_ = SDL_GL_CreateContext(window_);
        if (context_) break;
        engine::Log(std::string("Viewer: cannot create a GLES 3.0 context") + (forceEgl[0] == '1' ? " with EGL: " : ": ") +
                    SDL_GetError());
        SDL_DestroyWindow(window_);
        window_ = nullptr;
    }
    if (!context_) return false;
    SDL_GL_MakeCurrent(window_, context_);
    // The swap interval applies to the current context, hence after SDL_GL_MakeCurrent.
    SDL_GL_SetSwapInterval(options_.vsync ? 1 : 0);
    // On a high-DPI display the drawable has more pixels than the window has points. Rendering
    // uses the pixels, while SDL reports mouse positions in points.
    SDL_GL_GetDrawableSize(window_, &pixelWidth_, &pixelHeight_);

    auto backend = std::make_unique<render::GlesBackend>(pixelWidth_, pixelHeight_, /*presentToWindow=*/true);
    // On failure the local pointer destroys the backend while the context is still current, and
    // backend_ stays null.
    if (!backend->ok()) {
        engine::Log("Viewer: renderer failed: " + backend->error());
        return false;
    }
    backend->SetWindowSize(pixelWidth_, pixelHeight_);
    // Taken before the move into the preview below, which leaves the local pointer empty.
    backend_ = backend.get();
    engine::Log("Viewer: " + backend->renderer().glVersion() + " on " + backend->renderer().glRendererName() + ", " +
                std::to_string(backend->renderer().msaaSamples()) + "x MSAA, " + std::to_string(pixelWidth_) + "x" +
                std::to_string(pixelHeight_));

    preview::PreviewOptions po;
    po.hostBridge = &hostBridge_;
    po.assetFolder = options_.assetFolder;
    po.preferencesPath = options_.preferencesPath;
    po.testRig = options_.testRig;
    po.testRigConfiguration = options_.testRigConfiguration;
    po.width = pixelWidth_;
    po.height = pixelHeight_;
    float ddpi = 0.f;
    if (SDL_GetDisplayDPI(0, &ddpi, nullptr, nullptr) == 0 && ddpi > 0.f) {
        // Scales the display's density by pixels per point: 96 dpi with a 1080 pixel drawable for
        // a 540 point window gives 192.
        po.pixelsPerInch = ddpi * static_cast<float>(pixelWidth_) / static_cast<float>(options_.width);
    } else {
        po.pixelsPerInch = 160.f;
    }
    preview_ = std::make_unique<preview::Preview>(po, std::move(backend));
    frameRate_ = &render::AddFrameRateDisplay(preview_->scene(), options_.showFrameRate);
    // Touches are delivered through preview_, so the mapper is made after it.
    touches_ = std::make_unique<MouseTouchMapper>([this](int id, engine::TouchPhase phase, float x, float y) {
        preview_->Touch(id, phase, x, y);
    });
    touches_->SetViewSize(options_.width, options_.height, pixelWidth_, pixelHeight_);
    if (options_.sampleObjects) content::AddSampleObjects(preview_->scene());
    return true;
}

// Brings the backend, the preview and the touch mapper to the new size together; if one were left
// out, drawing and touch positions would no longer agree.
void ViewerApp::UpdateSize() {
    int w = 0, h = 0;
    SDL_GL_GetDrawableSize(window_, &w, &h);
    // An empty drawable keeps the last usable size. The equality test makes the second of two
    // events for the same resize do nothing.
    if (w <= 0 || h <= 0 || (w == pixelWidth_ && h == pixelHeight_)) return;
    pixelWidth_ = w;
    pixelHeight_ = h;
    backend_->SetWindowSize(w, h);
    preview_->Resize(w, h);
    int ww = 0, wh = 0;
    SDL_GetWindowSize(window_, &ww, &wh);
    touches_->SetViewSize(ww, wh, w, h);
}

void ViewerApp::HandleEvent(const SDL_Event& e) {
    // SDL also invents mouse events from fingers. They are left out here because the fingers
    // themselves arrive as touches.
    if ((e.type == SDL_MOUSEBUTTONDOWN || e.type == SDL_MOUSEBUTTONUP) && e.button.which != SDL_TOUCH_MOUSEID) {
        int ww = 1, wh = 1;
        SDL_GetWindowSize(window_, &ww, &wh);
        const float sx = static_cast<float>(pixelWidth_) / static_cast<float>(ww > 0 ? ww : 1);
        const float sy = static_cast<float>(pixelHeight_) / static_cast<float>(wh > 0 ? wh : 1);
        const int button = e.button.button == SDL_BUTTON_LEFT ? 0 : e.button.button == SDL_BUTTON_RIGHT ? 1 : 2;
        // Converts points to pixels and turns y upwards: with a 960 point window and 1920 pixels,
        // a click at y = 100 becomes 1920 - 200 = 1720.
        preview_->MouseButton(button, e.type == SDL_MOUSEBUTTONDOWN, static_cast<float>(e.button.x) * sx,
                              static_cast<float>(pixelHeight_) - static_cast<float>(e.button.y) * sy);
    }
    if (eventHook && eventHook(e)) return;
    if (touches_ && touches_->Handle(e)) return;
    switch (e.type) {
        case SDL_QUIT: quit_ = true; break;
        case SDL_WINDOWEVENT:
            if (e.window.event == SDL_WINDOWEVENT_SIZE_CHANGED || e.window.event == SDL_WINDOWEVENT_RESIZED) UpdateSize();
            break;
        case SDL_KEYDOWN:
        case SDL_KEYUP: {
            const bool down = e.type == SDL_KEYDOWN;
            const SDL_Keycode k = e.key.keysym.sym;
            if (k == SDLK_f) {
                if (down && !e.key.repeat) frameRate_->Toggle();
                break;
            }
            if (k == SDLK_ESCAPE) {
                if (down) quit_ = true;
                break;
            }
            if (k == SDLK_F12) {
                if (down && !e.key.repeat) screenshotRequested_ = true;
                break;
            }
            // Drops auto-repeat, so holding a key gives the preview one press and one release.
            if (e.key.repeat) break;
            // Key 3 picks index 2 of kProductTypes. An empty configuration posts nothing, and the
            // digit still goes on to Preview::Key below.
            if (down && k >= SDLK_1 && k <= SDLK_5) {
                // 1 to 5 switch the rig's product: hardback, softcover, booklet, loose prints, box.
                const std::string json = content::TestRigConfigurationFor(
                    preview_->coordinator(), preview_->options().testRigConfiguration, content::kProductTypes[k - SDLK_1]);
                if (!json.empty()) preview_->Post(preview::InboundOperation::LoadConfig, json);
            }
            const engine::Key key = KeyFromSdl(k);
            if (key != engine::Key::Unknown) preview_->Key(key, down);
            break;
        }
        default: break;
    }
}

bool ViewerApp::SaveScreenshot(const std::string& path) {
    std::string error;
    if (!render::SaveScreenshot(*backend_, path, &error)) {
        engine::Log("Viewer: screenshot failed: " + error);
        return false;
    }
    engine::Log("Viewer: screenshot " + path);
    return true;
}

// Must run before the swap, since the contents of the back buffer are undefined afterwards.
// Framebuffer 0 is the window's own.
bool ViewerApp::WindowMatchesOffscreen() {
    engine::Image offscreen, window;
    if (!backend_->ReadPixels(offscreen) ||
        !backend_->renderer().ReadFramebuffer(0, pixelWidth_, pixelHeight_, window) ||
        offscreen.width != window.width || offscreen.height != window.height) {
        engine::Log("Viewer: cannot read the window back");
        return false;
    }
    // Mean absolute difference over red, green and blue, leaving alpha out. The sum is divided by
    // three channels per pixel, so an image of 100 pixels divides by 300. A mean below 2 of 255
    // levels passes, which leaves room for rounding in the copy.
    double diff = 0.0;
    for (size_t i = 0; i < offscreen.rgba.size(); i += 4)
        for (size_t c = 0; c < 3; ++c) diff += std::abs(static_cast<int>(offscreen.rgba[i + c]) - static_cast<int>(window.rgba[i + c]));
    diff /= static_cast<double>(offscreen.rgba.size() / 4 * 3);
    engine::Log("Viewer: window differs from the offscreen image by " + std::to_string(diff) + " per channel on average");
    return diff < 2.0;
}

int ViewerApp::Run() {
    using Clock = std::chrono::steady_clock;
    auto last = Clock::now();
    int frame = 0;
    int exitCode = 0;
    while (!quit_) {
        SDL_Event e;
        while (SDL_PollEvent(&e)) HandleEvent(e);
        // Leaves before another frame is run once an event has asked to quit.
        if (quit_) break;
        touches_->Tick();
        const auto now = Clock::now();
        float dt = std::chrono::duration<float>(now - last).count();
        last = now;
        if (options_.fixedDeltaTime > 0.f) dt = options_.fixedDeltaTime;
        // Caps the step so that a stall does not make the scene jump: after a pause of 2 s the
        // preview advances by 0.1 s.
        if (dt > 0.1f) dt = 0.1f;
        preview_->RunFrame(dt);
        ++frame;
        const bool lastFrame = options_.frames > 0 && frame >= options_.frames;
        if (lastFrame && options_.checkWindow) {
            // The preview may have skipped this frame, which would leave nothing new in the back
            // buffer to compare, so it is drawn here.
            if (!preview_->renderedLastFrame()) backend_->Render(preview_->scene());
            if (!WindowMatchesOffscreen()) exitCode = 3;
            SDL_GL_SwapWindow(window_);
        } else if (preview_->renderedLastFrame()) {
            // Swapping without having drawn could show an undefined buffer, so a skipped frame
            // leaves the window alone.
            SDL_GL_SwapWindow(window_);
        }
        if (screenshotRequested_) {
            screenshotRequested_ = false;
            SaveScreenshot(options_.screenshotPath.empty() ? "preview-screenshot.png" : options_.screenshotPath);
        }
        if (options_.frames > 0 && frame >= options_.frames) {
            // A failed window comparison keeps its code 3; a failed screenshot sets 1 only when
            // nothing failed earlier.
            if (!options_.screenshotPath.empty() && !SaveScreenshot(options_.screenshotPath) && exitCode == 0) exitCode = 1;
            break;
        }
        // Pace to the target frame rate when the swap did not wait for the display.
        const int target = preview_->scene().renderSettings().targetFrameRate;
        if (target > 0 && options_.fixedDeltaTime <= 0.f) {
            // Counted from the start of the frame, so work and swap time are included: at 60
            // frames per second a frame that took 10 ms sleeps about 6.7 ms, and one that overran
            // does not sleep. A fixed time step skips the pacing and runs as fast as it can.
            const auto frameEnd = now + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(1.0 / target));
            if (Clock::now() < frameEnd) std::this_thread::sleep_until(frameEnd);
        }
    }
    return exitCode;
}

}  // namespace viewer
