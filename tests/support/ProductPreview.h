// ProductPreview: a whole preview on the no-GPU backend, for product tests.
//
// The host bridge records the call-outs; configurations arrive through the
// host's LoadConfig operation and are processed by the frame that Load()
// runs; frames are 1/60 s. Settle() runs frames until the current product's
// paging rests at its target. Owns the preview; test code only.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "api/Preview.h"
#include "paging/PagedAnimationController.h"
#include "products/ProductController.h"
#include "render/NullBackend.h"
#include "scene/SceneCoordinator.h"

namespace testsupport {

struct ProductPreview {
    preview::RecordingHostBridge bridge;
    std::unique_ptr<preview::Preview> preview;

    explicit ProductPreview(std::string preferencesPath = {}) {
        preview::PreviewOptions o;
        o.hostBridge = &bridge;
        o.preferencesPath = std::move(preferencesPath);
        preview = std::make_unique<preview::Preview>(o, std::make_unique<render::NullBackend>());
    }
    void Load(const std::string& json) {
        preview->Post(preview::InboundOperation::LoadConfig, json);
        Frame();
    }
    void Frame(int n = 1) {
        for (int i = 0; i < n; ++i) preview->RunFrame(1.f / 60.f);
    }
    // Fails the test when the paging has not come to rest within `maxFrames`.
    void Settle(int maxFrames = 2000) {
        preview::PagedAnimationController& paging = *preview->coordinator().productController->pagedAnimationController();
        for (int i = 0; i < maxFrames; ++i) {
            Frame();
            const auto& s = paging.currentState;
            if (s.trailingStepIndex == paging.targetTrailingStepIndex && s.leadingStepIndex == s.trailingStepIndex - 1)
                return;
        }
        FAIL() << "paging did not settle";
    }
};

}  // namespace testsupport
