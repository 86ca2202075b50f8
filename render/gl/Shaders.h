// GLSL ES 3.00 sources of the GL backend's programs (internal to render/).
#pragma once

namespace render::shaders {

// Attribute locations shared by every mesh program.
enum Attribute : unsigned {
    kPosition = 0,
    kNormal = 1,
    kUV = 2,
    kTangent = 3,
    kModel0 = 4,       // 4 columns of the per-instance model matrix, its last row left out: 4..7
    kBend0 = 11,       // the per-instance bend (InstanceData::bend): 11..12
};

// The texture unit a bent mesh's table is bound to.
constexpr int kBendTableUnit = 4;

extern const char* const kMeshVertex;    // lit and unlit surfaces (#define BEND: drawn bent)
extern const char* const kLitFragment;   // Standard / StandardTransparent (#define NORMALMAP)
extern const char* const kUnlitFragment; // Unlit / UnlitTransparent
extern const char* const kDepthVertex;   // shadow map (#define BEND: drawn bent)
extern const char* const kDepthFragment;
extern const char* const kTextVertex;
extern const char* const kTextFragment;
extern const char* const kPresentVertex; // full-screen triangle: a copy to a window, the contact map's average
extern const char* const kContactAverageFragment;
extern const char* const kContactDownsampleFragment;
extern const char* const kPresentFragment;

}  // namespace render::shaders
