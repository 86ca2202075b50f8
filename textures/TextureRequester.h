// ITextureRequester: whom the texture manager asks for images.
//
// The manager asks once per element for its page image and, for products
// with a cover, for the cover images; the answers come back through
// TextureManager::ReceiveElementTexture and LoadBookCoverTextures. The scene
// coordinator implements it (it forwards the requests to the host or the
// test rig), which keeps the texture manager below the scene. A request that
// fails is logged by the implementer; the manager does not ask again until a
// refetch. Frame thread only.
#pragma once

namespace preview {

class ITextureRequester {
public:
    virtual ~ITextureRequester() = default;
    virtual void RequestTextureForPageAtIndex(int index) = 0;
    virtual void RequestTexturesForBookCover() = 0;
};

}  // namespace preview
