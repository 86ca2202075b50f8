// APITestRig: a stand-in for the host app, for development and tests.
//
// While it is present, active and enabled, the scene coordinator hands it
// every image request and backdrop report instead of calling out. The rig
// answers the way a host would: after `textureGenerationArtificalDelay`
// seconds of frame time it notifies the coordinator of an image file in the
// app's read-only asset folder ("page" + index in at least five digits +
// ".jpeg", or the three cover file names). It can load its own product
// configuration at start, switch itself off right after, and, as an
// experiment, draw only one frame in `atRestFrameRenderInterval` while the
// scene is at rest (no sheet in flight, free camera, no finger or mouse
// button down); per-frame steps keep running either way. With the experiment
// off it leaves the scene's render interval to whoever set it.
//
// It does not check that the files exist: a missing page image fails in the
// image loader like a host's bad answer would.
//
// A component on its own object; the scene owns it and the coordinator it
// feeds. Each request starts its own routine on the rig's object, so several
// answers may be pending at once, and every answer arrives in a later frame
// than its request. Destroying the rig's object drops the pending answers.
// Frame thread only.
#pragma once

#include <string>

#include "engine/Object.h"
#include "engine/Routine.h"

namespace preview {

class SceneCoordinator;

class APITestRig : public engine::Component {
public:
    // The folder the answers point into (a path, or a file:// URL); the rig
    // only appends "/page00007.jpeg" and the like to it.
    explicit APITestRig(std::string assetFolder = {});

    SceneCoordinator* sceneCoordinator = nullptr;
    // A ProductConfig document, loaded at start when autoLoadOnStart is set.
    std::string productConfigurationJSON;
    // File names of the cover images inside the asset folder.
    std::string bookCoverFrontTexturePath = "cover_front.jpeg";
    std::string bookCoverSpineTexturePath = "cover_spine.jpeg";
    std::string bookCoverBackTexturePath = "cover_back.jpeg";
    // Seconds of frame time before an answer; 0 still answers a frame later.
    float textureGenerationArtificalDelay = 0.f;
    bool autoLoadOnStart = false;
    bool autoDisableAfterStart = false;
    bool experimentalFrameRateReduction = false;
    // Draw one frame in this many while at rest.
    int atRestFrameRenderInterval = 240;
    // Frames after start before the thinning may begin.
    int initialFramesCountDown = 300;
    // Backdrop taps reported in the last second (diagnostic only).
    int backdropTapCount = 0;

    const std::string& assetFolder() const { return assetFolder_; }

    // --- started by the scene coordinator; each returns at once ---
    void RequestTextureForPageAtIndex(int index);
    void RequestTexturesForBookCover();
    void BackdropTapped();

    // "<assetFolder>/page" + index zero-padded to at least five digits + ".jpeg".
    std::string PageImagePath(int index) const;

protected:
    void Start() override;
    void Update() override;
    // The thinning is the rig's: a rig switched off or removed mid-thinning
    // hands every frame back to drawing.
    void OnDisable() override;
    void OnDestroy() override;

private:
    engine::Routine AnswerPageRequest(int index);
    engine::Routine AnswerCoverRequest();
    engine::Routine CountBackdropTap();
    bool SceneIsAtRest() const;
    void StopThinning();

    std::string assetFolder_;
    bool thinning_ = false;
};

}  // namespace preview
