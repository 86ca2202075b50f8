#include "textures/TextureManager.h"

#include <algorithm>
#include <utility>

#include "engine/Log.h"
#include "engine/Scene.h"
#include "engine/images/ImageLoader.h"

namespace preview {
namespace {

void DestroyTexture(TextureManager::TexturePtr& texture) {
    if (texture) texture->Destroy();
    texture.reset();
}

}  // namespace

TextureManager::Element::Element(ElementNeededState neededState, bool imageRequested,
                                 std::optional<std::string> imageFilePath, bool textureLoadInitiated,
                                 TexturePtr texture)
    : neededState(neededState),
      imageRequested(imageRequested),
      imageFilePath(std::move(imageFilePath)),
      textureLoadInitiated(textureLoadInitiated),
      texture(std::move(texture)) {}

void TextureManager::Changed() { version_ = engine::NextChangeStamp(); }

void TextureManager::SetTextureRequester(ITextureRequester* requester) {
    textureRequester_ = requester;
    Changed();
}

TextureManager::Element& TextureManager::EditElement(int index) {
    Changed();
    return elements_[static_cast<size_t>(index)];
}

void TextureManager::SetNumberOfElements(int n) {
    if (n <= 0 || static_cast<size_t>(n) <= elements_.size()) return;
    Changed();
    elements_.reserve(static_cast<size_t>(n));
    while (elements_.size() < static_cast<size_t>(n))
        elements_.emplace_back(ElementNeededState::Never, false, std::nullopt, false, nullptr);
}

void TextureManager::LetGoElementsFrom(int first) {
    for (int i = std::max(0, first); i < static_cast<int>(elements_.size()); ++i)
        SetElementNeededState(i, ElementNeededState::Never);
}

const TextureManager::TexturePtr& TextureManager::NoTexture() {
    static const TexturePtr none;
    return none;
}

void TextureManager::ReceiveElementTexture(int index, const std::string& path) {
    if (index < 0 || static_cast<size_t>(index) >= elements_.size()) return;
    Element& element = elements_[static_cast<size_t>(index)];
    Changed();
    const bool changed = element.imageFilePath != path;
    element.imageFilePath = path;
    // The texture shown so far stays until the new file has loaded; a load
    // of the old file is of no use any more.
    if (changed) {
        element.textureLoadInitiated = false;
        CancelLoad(element);
    }
    ProcessStateForElement(index);
}

void TextureManager::RefetchTextures() {
    Changed();
    for (Element& element : elements_) {
        element.imageRequested = false;
        element.textureLoadInitiated = false;
    }
    // The faces on view are asked for first.
    const int count = static_cast<int>(elements_.size());
    for (int i = 0; i < count; ++i)
        if (elements_[static_cast<size_t>(i)].neededState == ElementNeededState::Immediate) ProcessStateForElement(i);
    for (int i = 0; i < count; ++i)
        if (elements_[static_cast<size_t>(i)].neededState != ElementNeededState::Immediate) ProcessStateForElement(i);
}

void TextureManager::ReloadTextures() {
    // A texture that still has its pixels was never uploaded: nothing was lost.
    const auto reload = [this](const TexturePtr& texture, const std::string& path) {
        if (texture && !texture->destroyed() && texture->pixels().empty() && !path.empty())
            scene().StartRoutine(object(), ReloadTexture(texture, path));
    };
    for (const Element& element : elements_)
        if (element.imageFilePath) reload(element.texture, *element.imageFilePath);
    const TexturePtr* fields[] = {&frontTex, &spineTex, &backTex};
    for (int i = 0; i < 3; ++i) reload(*fields[i], coverPaths_[i]);
}

engine::Routine TextureManager::ReloadTexture(TexturePtr texture, std::string imagePath) {
    std::shared_ptr<engine::ImageRequest> request = scene().images().Request(imagePath);
    engine::WaitUntil loaded{[request] { return request->done(); }};  // named: see LoadTexture
    co_await loaded;
    // Destroyed meanwhile (replaced, or no longer needed): the file has no place to go.
    if (texture->destroyed()) co_return;
    if (TexturePtr decoded = TakeLoadedTexture(*request)) texture->Restore(*decoded);
}

void TextureManager::ProcessStateForElement(int elementIndex) {
    Changed();
    Element& element = elements_[static_cast<size_t>(elementIndex)];
    if (element.neededState != ElementNeededState::Immediate) {
        DestroyTexture(element.texture);
        element.textureLoadInitiated = false;
        // A load still running for this element no longer has a place to land.
        CancelLoad(element);
        if (element.neededState == ElementNeededState::Never) return;
    }
    if (!element.imageRequested) {
        // Without a requester nobody was asked: leave the request to a later pass.
        if (!textureRequester_) return;
        // Counted as made whatever the host does with it: a failed call-out
        // is logged by the requester and not repeated until a refetch.
        textureRequester_->RequestTextureForPageAtIndex(elementIndex);
        element.imageRequested = true;
        return;
    }
    if (element.neededState == ElementNeededState::Immediate && element.imageFilePath &&
        !element.imageFilePath->empty() && !element.textureLoadInitiated) {
        element.textureLoadInitiated = true;
        // Replacing a load still running (after a refetch) cancels it, so
        // the handler below only ever runs for the element's current load.
        element.load = StartLoad(*element.imageFilePath, [this, elementIndex](TexturePtr texture) {
            StoreElementTexture(elementIndex, std::move(texture));
        });
    }
}

void TextureManager::CancelLoad(Element& element) { element.load.reset(); }

void TextureManager::StoreElementTexture(int elementIndex, TexturePtr texture) {
    Changed();
    Element& element = elements_[static_cast<size_t>(elementIndex)];
    element.load.reset();
    if (element.texture != texture) DestroyTexture(element.texture);
    element.texture = std::move(texture);
}

std::shared_ptr<engine::ImageRequest> TextureManager::StartLoad(const std::string& imagePath,
                                                                CompletionHandler completionHandler) {
    std::shared_ptr<engine::ImageRequest> request = scene().images().Request(imagePath);
    scene().StartRoutine(object(), LoadTexture(request, std::move(completionHandler)));
    return request;
}

TextureManager::TexturePtr TextureManager::TakeLoadedTexture(const engine::ImageRequest& request) {
    const TexturePtr& texture = request.texture();
    if (!texture) {
        engine::Log(request.error());
        return nullptr;
    }
    texture->anisoLevel = kAnisoLevel;
    return texture;
}

engine::Routine TextureManager::LoadTexture(std::weak_ptr<engine::ImageRequest> load,
                                            CompletionHandler completionHandler) {
    // A named wait (engine/Routine.h says why). Holding the request only
    // weakly lets its owner cancel it by dropping it.
    engine::WaitUntil finished{[load] {
        const std::shared_ptr<engine::ImageRequest> request = load.lock();
        return !request || request->done();
    }};
    co_await finished;
    const std::shared_ptr<engine::ImageRequest> request = load.lock();
    if (!request) co_return;  // cancelled
    if (TexturePtr texture = TakeLoadedTexture(*request)) completionHandler(std::move(texture));
}

void TextureManager::LoadBookCoverTextures(const std::string& frontImagePath, const std::string& spineImagePath,
                                           const std::string& backImagePath,
                                           CoverTexturesCompletionHandler completionHandler) {
    // Only the newest set can reach the cover: an older chain still loading
    // stops here instead of decoding images nobody will see.
    if (runningCoverChain_) runningCoverChain_->load.reset();
    runningCoverChain_ = std::make_shared<CoverChain>();
    scene().StartRoutine(object(), LoadCoverChain(runningCoverChain_, frontImagePath, spineImagePath, backImagePath,
                                                  std::move(completionHandler)));
}

engine::Routine TextureManager::LoadCoverChain(std::shared_ptr<CoverChain> chain, std::string frontImagePath,
                                               std::string spineImagePath, std::string backImagePath,
                                               CoverTexturesCompletionHandler completionHandler) {
    const std::string* paths[] = {&frontImagePath, &spineImagePath, &backImagePath};
    TexturePtr* fields[] = {&frontTex, &spineTex, &backTex};
    TexturePtr* loaded[] = {&chain->front, &chain->spine, &chain->back};
    bool complete = true;
    // One image at a time: the next starts only when the previous is in.
    for (int i = 0; i < 3 && complete; ++i) {
        chain->load = scene().images().Request(*paths[i]);
        const std::weak_ptr<engine::ImageRequest> load = chain->load;
        engine::WaitUntil finished{[load] {  // named and weak: see LoadTexture
            const std::shared_ptr<engine::ImageRequest> request = load.lock();
            return !request || request->done();
        }};
        co_await finished;
        const std::shared_ptr<engine::ImageRequest> request = load.lock();
        if (!request) co_return;  // superseded by a newer chain
        chain->load.reset();
        TexturePtr texture = TakeLoadedTexture(*request);
        complete = texture != nullptr;
        if (!complete) break;
        *loaded[i] = texture;
        RetireCoverTexture(std::exchange(*fields[i], std::move(texture)));
        coverPaths_[i] = *paths[i];
    }
    runningCoverChain_.reset();
    if (complete) {
        lastDeliveredCoverChain_ = *chain;
        completionHandler(chain->front, chain->spine, chain->back);
    }
    // A chain that stopped has still replaced fields: what it retired may be
    // on view nowhere already.
    FreeRetiredCoverTextures();
}

void TextureManager::RetireCoverTexture(TexturePtr replaced) {
    if (!replaced) return;
    // Out of its field, only the book cover may still show it, and only as
    // part of the set it was last handed. Anything else goes at once: chains
    // cancelled one after another must not pile up what each stored.
    const CoverChain& shown = lastDeliveredCoverChain_;
    if (replaced == shown.front || replaced == shown.spine || replaced == shown.back)
        retiredCoverTextures_.push_back(std::move(replaced));
    else
        DestroyTexture(replaced);
}

void TextureManager::FreeRetiredCoverTextures() {
    // The cover shows the set last handed out, the booklet and soft cover
    // read the fields; a replaced texture that is neither is on view
    // nowhere. No chain is loading here: each frees only as it ends, and a
    // newer chain cancels an older one.
    const CoverChain& delivered = lastDeliveredCoverChain_;
    const auto stillShown = [&](const TexturePtr& t) {
        if (t == frontTex || t == spineTex || t == backTex) return true;
        if (t == delivered.front || t == delivered.spine || t == delivered.back) return true;
        return false;
    };
    std::vector<TexturePtr> kept;
    for (TexturePtr& t : retiredCoverTextures_) {
        if (stillShown(t))
            kept.push_back(std::move(t));
        else
            DestroyTexture(t);
    }
    retiredCoverTextures_ = std::move(kept);
}

void TextureManager::OnDestroy() {
    Changed();
    for (Element& element : elements_) DestroyTexture(element.texture);
    for (TexturePtr& t : retiredCoverTextures_) DestroyTexture(t);
    retiredCoverTextures_.clear();
    DestroyTexture(frontTex);
    DestroyTexture(spineTex);
    DestroyTexture(backTex);
}

}  // namespace preview
