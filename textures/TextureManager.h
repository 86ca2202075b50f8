// TextureManager: which page and print images are held, and asking for them.
//
// Products state per element (page, print) whether its image is needed now
// (Immediate), soon (Soon) or not (Never). The manager asks the host for an
// image once per element through its requester (the scene coordinator), loads the file the
// host names into a texture (decoding off the frame thread), and destroys
// textures that are no longer Immediate, so only images on view are held.
// It also loads the three cover images one after another.
//
// It is a component on the scene coordinator's object: one manager serves
// every product in turn and its elements survive product switches. It owns
// every texture it loads; products borrow them (GetElementTexture, the cover
// fields) and never destroy them. Everything it holds is destroyed with it.
//
// Loads complete in later frames, on the frame thread, in the routine phase
// (between the products' ticks). A load whose result can no longer be used
// is cancelled before it is decoded: an element's load when the element
// leaves Immediate or the host names a newer file for it, and a cover chain
// when a newer chain starts (the superseded chain stops where it is and its
// completion handler is never called). So a slow old file can never replace
// a newer image, only Immediate elements ever hold textures, and however
// fast the host sends notifications the loads waiting for a decoder are at
// most one per Immediate element plus one cover image.
//
// It keeps the file of every texture it holds (the element's path, and the
// cover images' paths beside the cover fields), so that when the GPU copies
// are lost with the GL context, ReloadTextures loads each file again into
// the same texture object: the products keep showing what they showed, the
// host is not asked again, and no decoded pixels are kept meanwhile.
// Nothing here throws or returns errors: a failed load writes its reason to
// the log and leaves the face untextured.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/ChangeStamp.h"
#include "engine/Object.h"
#include "engine/Routine.h"
#include "engine/Texture.h"
#include "textures/TextureRequester.h"

namespace engine {
class ImageRequest;
}

namespace preview {

enum class ElementNeededState { Never = 0, Soon = 1, Immediate = 2 };

class TextureManager : public engine::Component {
public:
    using TexturePtr = std::shared_ptr<engine::Texture>;
    using CompletionHandler = std::function<void(TexturePtr texture)>;
    using CoverTexturesCompletionHandler =
        std::function<void(TexturePtr frontTex, TexturePtr spineTex, TexturePtr backTex)>;

    struct Element {
        Element(ElementNeededState neededState, bool imageRequested, std::optional<std::string> imageFilePath,
                bool textureLoadInitiated, TexturePtr texture);
        ElementNeededState neededState = ElementNeededState::Never;
        bool imageRequested = false;
        std::optional<std::string> imageFilePath;
        bool textureLoadInitiated = false;
        TexturePtr texture;
        // The load running for the current path, the only one that may store
        // its texture here; dropping the handle cancels it.
        std::shared_ptr<engine::ImageRequest> load;
    };

    // The anisotropic filtering level of every texture this manager loads.
    static constexpr int kAnisoLevel = 4;

    TexturePtr frontTex;
    TexturePtr spineTex;
    TexturePtr backTex;

    void Prepare() {}
    // Whom page images are asked of; nullptr defers the asking (not owned).
    ITextureRequester* textureRequester() const { return textureRequester_; }
    void SetTextureRequester(ITextureRequester* requester);
    const std::vector<Element>& elements() const { return elements_; }
    // Element `index` (which must lie in the list) to set fields of
    // directly, for tools and tests: counts as a change. Write through it
    // at once; a reference kept for later writes goes unseen.
    Element& EditElement(int index);
    // A new number each time the elements or the requester change (each
    // number taken once in the process): a product that restated every
    // element's state with nothing left to do, and showed every texture,
    // has nothing to do again while it holds.
    uint64_t version() const { return version_; }
    // Grows the list to n elements; a smaller n changes nothing.
    void SetNumberOfElements(int n);
    // Sets every element from `first` to the end of the list to Never: a
    // product with fewer elements than the list lets go of those past its
    // own, which the product before it may have left on view.
    void LetGoElementsFrom(int first);
    // Does nothing for an index outside the list. Inline: products restate
    // every element's state each frame, and most have no step left.
    void SetElementNeededState(int elementIndex, ElementNeededState neededState) {
        if (elementIndex < 0 || static_cast<size_t>(elementIndex) >= elements_.size()) return;
        Element& element = elements_[static_cast<size_t>(elementIndex)];
        if (element.neededState == neededState && Settled(element)) return;
        element.neededState = neededState;
        ProcessStateForElement(elementIndex);
    }
    // nullptr for an index outside the list or an element without a texture.
    const TexturePtr& GetElementTexture(int elementIndex) const {
        if (elementIndex < 0 || static_cast<size_t>(elementIndex) >= elements_.size()) return NoTexture();
        return elements_[static_cast<size_t>(elementIndex)].texture;
    }
    // The host's answer for one element; does nothing for an index outside the list.
    void ReceiveElementTexture(int index, const std::string& path);
    // Loads front, spine and back one after another, storing each in its
    // field, then calls `completionHandler` with the three. A failed load
    // ends the chain: later images are not loaded, the handler is not called.
    // A chain still running is cancelled: what it stored so far stays in the
    // fields, its handler is never called.
    void LoadBookCoverTextures(const std::string& frontImagePath, const std::string& spineImagePath,
                               const std::string& backImagePath, CoverTexturesCompletionHandler completionHandler);
    // Forgets which images were requested and loaded; asks again.
    void RefetchTextures();
    // Loads every held texture that a backend has uploaded again from its
    // file, into the same texture (see above).
    void ReloadTextures();

protected:
    void OnDestroy() override;

private:
    struct CoverChain {
        TexturePtr front, spine, back;
        // The image being loaded; dropping it cancels the chain.
        std::shared_ptr<engine::ImageRequest> load;
    };

    // Takes its step for the element, if one is left; moves the version.
    void ProcessStateForElement(int elementIndex);
    void Changed();
    // Whether ProcessStateForElement would leave `element` as it is and ask
    // nobody anything: each clause is one of its steps, in its order.
    bool Settled(const Element& element) const {
        const bool asked = element.imageRequested || !textureRequester_;
        if (element.neededState != ElementNeededState::Immediate)
            return !element.texture && !element.textureLoadInitiated && !element.load &&
                   (element.neededState == ElementNeededState::Never || asked);
        return asked && (!element.imageRequested || !element.imageFilePath || element.imageFilePath->empty() ||
                         element.textureLoadInitiated);
    }
    static const TexturePtr& NoTexture();
    // Drops the element's running load, if any, before a decoder gets to it.
    static void CancelLoad(Element& element);
    void StoreElementTexture(int elementIndex, TexturePtr texture);
    // Requests `imagePath` and starts LoadTexture for it as a routine on this
    // component's object. The caller holds the returned request; the load is
    // cancelled, without calling the handler, when the caller drops it.
    std::shared_ptr<engine::ImageRequest> StartLoad(const std::string& imagePath,
                                                    CompletionHandler completionHandler);
    engine::Routine LoadTexture(std::weak_ptr<engine::ImageRequest> load, CompletionHandler completionHandler);
    engine::Routine ReloadTexture(TexturePtr texture, std::string imagePath);
    engine::Routine LoadCoverChain(std::shared_ptr<CoverChain> chain, std::string frontImagePath,
                                   std::string spineImagePath, std::string backImagePath,
                                   CoverTexturesCompletionHandler completionHandler);
    // The loaded texture of a completed request, set up for the products;
    // nullptr, with the request's error logged, when the load failed.
    static TexturePtr TakeLoadedTexture(const engine::ImageRequest& request);
    void RetireCoverTexture(TexturePtr replaced);
    // Frees the retired textures that nothing can show any more.
    void FreeRetiredCoverTextures();

    ITextureRequester* textureRequester_ = nullptr;
    std::vector<Element> elements_;
    uint64_t version_ = engine::NextChangeStamp();
    // The files of frontTex, spineTex and backTex.
    std::string coverPaths_[3];
    // Textures of the last set handed out that a later chain has replaced
    // in a field; the book cover may still show them until a later complete
    // set reaches it. Other replaced textures are destroyed at once.
    std::vector<TexturePtr> retiredCoverTextures_;
    // The set the last complete chain handed out: what the book cover shows.
    CoverChain lastDeliveredCoverChain_;
    // The chain still loading, with what it has loaded so far.
    std::shared_ptr<CoverChain> runningCoverChain_;
};

}  // namespace preview
