/*
 * Plays the host's side of the image requests: each request starts a coroutine that waits, then
 * hands the coordinator a JSON notification naming an image file. Separately, Update decides each
 * frame whether the scene is idle enough to draw fewer frames. thinning_ remembers whether the
 * current render interval is the rig's own, and every way out of thinning goes through
 * StopThinning.
 */
#include "scene/APITestRig.h"

#include <cstdio>
#include <utility>

#include "camera/CameraController.h"
#include "engine/Scene.h"
#include "paging/PagedAnimationController.h"
#include "messages/HostMessages.h"
#include "scene/SceneCoordinator.h"

namespace preview {

APITestRig::APITestRig(std::string assetFolder) : assetFolder_(std::move(assetFolder)) {}

std::string APITestRig::PageImagePath(int index) const {
    char name[32];
    // Five is a minimum width: 7 gives "/page00007.jpeg", and longer numbers are written in full.
    // Even the longest int fits in the 32 characters.
    std::snprintf(name, sizeof name, "/page%05d.jpeg", index);
    return assetFolder_ + name;
}

void APITestRig::Start() {
    if (autoLoadOnStart && sceneCoordinator) sceneCoordinator->LoadConfig(productConfigurationJSON);
    if (autoDisableAfterStart) enabled = false;
}

void APITestRig::Update() {
    // Stops at 0, so a start value of 300 lets thinning begin in the 300th Update at the earliest.
    if (initialFramesCountDown >= 1) --initialFramesCountDown;
    const bool thin = experimentalFrameRateReduction && initialFramesCountDown <= 0 && SceneIsAtRest();
    if (thin) scene().renderSettings().renderInterval = atRestFrameRenderInterval;
    else StopThinning();
    thinning_ = thin;
}

void APITestRig::OnDisable() { StopThinning(); }

void APITestRig::OnDestroy() { StopThinning(); }

// The interval is the app's setting as much as the rig's: only an interval
// the rig set itself is handed back as "every frame".
void APITestRig::StopThinning() {
    if (thinning_) scene().renderSettings().renderInterval = 0;
    thinning_ = false;
}

bool APITestRig::SceneIsAtRest() const {
    // Without these the state can't be known, and false is the answer that keeps every frame
    // drawn.
    if (!sceneCoordinator || !sceneCoordinator->productController || !sceneCoordinator->cameraController) return false;
    const PagedAnimationController* paging = sceneCoordinator->productController->pagedAnimationController();
    if (!paging) return false;
    const auto& inFlight = paging->currentState.animProgressForInflightSheets;
    // Progress that is unset counts the same as an empty set: no sheet is moving.
    if (inFlight && !inFlight->empty()) return false;
    if (sceneCoordinator->cameraController->cameraControlMode != CameraController::CameraControlMode::FullUserControl)
        return false;
    const engine::Input& input = scene().input();
    return input.touchCount() == 0 && !input.GetMouseButton(0);
}

void APITestRig::RequestTextureForPageAtIndex(int index) { scene().StartRoutine(object(), AnswerPageRequest(index)); }

void APITestRig::RequestTexturesForBookCover() { scene().StartRoutine(object(), AnswerCoverRequest()); }

void APITestRig::BackdropTapped() { scene().StartRoutine(object(), CountBackdropTap()); }

engine::Routine APITestRig::AnswerPageRequest(int index) {
    co_await engine::WaitSeconds{textureGenerationArtificalDelay};
    // Checked after the wait, because the pointer may have been cleared while the answer was
    // pending.
    if (!sceneCoordinator) co_return;
    sceneCoordinator->NotifyTextureForPage(ToJson(PageTextureNotification{index, PageImagePath(index)}));
}

engine::Routine APITestRig::AnswerCoverRequest() {
    co_await engine::WaitSeconds{textureGenerationArtificalDelay};
    if (!sceneCoordinator) co_return;
    sceneCoordinator->NotifyTexturesForBookCover(ToJson(BookCoverTexturesNotification{
        assetFolder_ + "/" + bookCoverFrontTexturePath,
        assetFolder_ + "/" + bookCoverSpineTexturePath,
        assetFolder_ + "/" + bookCoverBackTexturePath,
    }));
}

engine::Routine APITestRig::CountBackdropTap() {
    // Each tap takes back its own count a second later, so overlapping taps add up: two taps 0.4
    // seconds apart read 2, then 1, then 0.
    ++backdropTapCount;
    co_await engine::WaitSeconds{1.f};
    --backdropTapCount;
}

}  // namespace preview
