// TextureManager: which page and print images are held, and asking for them.
//
// Products state per element (page, print) whether its image is needed now
// (Immediate), soon (Soon) or not (Never). The manager asks the host for an
// image once per element through the scene coordinator, loads the file the
// host names into a texture (decoding off the frame thread), and destroys
// textures that are no longer Immediate, so only images on view are held.
// It also loads the three cover images one after another.
//
// It is a component on the scene coordinator's object: one manager serves
// every product in turn and its elements survive product switches. It owns
// every texture it loads; products borrow them (GetElementTexture, the cover
// fields) and never destroy them.
//
// Loads complete in later frames, on the frame thread, in the routine phase
// (between the products' ticks). Nothing here throws or returns errors: a
// failed load writes its reason to the log and leaves the face untextured.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/Object.h"
#include "engine/Texture.h"

namespace preview {

class SceneCoordinator;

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
    };

    SceneCoordinator* sceneCoordinator = nullptr;
    std::vector<Element> elements;
    TexturePtr frontTex;
    TexturePtr spineTex;
    TexturePtr backTex;

    void Prepare() {}
    // Grows the list to n elements; a smaller n changes nothing.
    void SetNumberOfElements(int n);
    // Does nothing for an index outside the list.
    void SetElementNeededState(int elementIndex, ElementNeededState neededState);
    // nullptr for an index outside the list or an element without a texture.
    TexturePtr GetElementTexture(int elementIndex) const;
    // The host's answer for one element.
    void ReceiveElementTexture(int index, const std::string& path);
    void LoadBookCoverTextures(const std::string& frontImagePath, const std::string& spineImagePath,
                               const std::string& backImagePath, CoverTexturesCompletionHandler completionHandler);
    // Forgets which images were requested and loaded; asks again.
    void RefetchTextures();
};

}  // namespace preview
