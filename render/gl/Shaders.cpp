/*
 * Holds the GLSL text of the mesh, depth, text, present and contact map programs and hands it out
 * as C string pointers. Shared pieces are joined in front of the bodies that need them: the bend
 * before both geometry vertex stages, the shadow functions before the lit and unlit fragments. The
 * depth and contact passes make the maps those shadow functions read, and the present pass encodes
 * the finished linear picture for the window. No text has a #version line or a default float
 * precision, so whoever compiles them puts those in front, together with BEND, NORMALMAP or
 * DEBUG_SHADOW where wanted.
 */
#include "render/gl/Shaders.h"

#include <string>

namespace render::shaders {

namespace {

// The bend of engine/MeshBend.h, step for step as the CPU's reference
// (SpreadSim::BendInto) takes it, so both give the same vertices.
const char kBendFunction[] = R"GLSL(
#ifdef BEND
layout(location = 11) in vec4 i_bend0;  // face offsets (upper, lower), side stretches (x <= 0, x > 0)
layout(location = 12) in vec3 i_bend1;  // scale (across and through, along), first table entry
uniform highp sampler2D u_bendTable;    // per rest vertex: mid-surface point (xy), upward normal (zw)
uniform int u_bendTableWidth;

void Bend(inout vec3 position, inout vec3 normal, inout vec4 tangent) {
    int entry = int(i_bend1.z) + gl_VertexID;
    vec4 frame = texelFetch(u_bendTable, ivec2(entry % u_bendTableWidth, entry / u_bendTableWidth), 0);
    vec2 P = frame.xy;
    vec2 N = frame.zw;
    vec2 surface = N;
    vec3 n = normal;
    if (position.y >= 0.49) P = P + N * i_bend0.x;
    else if (position.y <= -0.49) P = P - N * i_bend0.y;
    if (n.x == 0.0 && n.y == -1.0) N = N * -1.0;
    else if (n.x == 0.0 && n.z != 0.0) N = n.xy;
    else if (n.x == 1.0) N = vec2(N.y, -N.x);
    else if (n.x == -1.0) N = vec2(-N.y, N.x);
    float m = position.x > 0.0 ? i_bend0.w : i_bend0.z;
    P.x = P.x * m;
    position = vec3(P.x * i_bend1.x, P.y * i_bend1.x, m * position.z * i_bend1.y);
    normal = vec3(N, n.z);
    if (n.x != 1.0 && n.x != -1.0)
        tangent = vec4(tangent.x * surface.y + tangent.y * surface.x, tangent.y * surface.y - tangent.x * surface.x,
                       tangent.zw);
}
#endif
)GLSL";

// The instance attributes are the model matrix's four columns, with the bottom row fixed at (0, 0,
// 0, 1). Bending comes first because it works in mesh space. Normals go through the cofactors:
// under a scale of (2, 1, 1) these are diag(1, 2, 2), so (1, 1, 0) turns to (1, 2, 0), the
// direction the inverse transpose gives. The tangent lies in the surface, so it takes the model
// matrix itself and keeps its handedness in w. The shadow lookup moves along the normal by the
// full offset at grazing light and 0.3 of it facing the light; the contact lookup is not moved.
const char kMeshVertexBody[] = R"GLSL(
layout(location = 0) in vec3 a_position;
layout(location = 1) in vec3 a_normal;
layout(location = 2) in vec2 a_uv;
layout(location = 3) in vec4 a_tangent;
layout(location = 4) in vec3 i_model0;
layout(location = 5) in vec3 i_model1;
layout(location = 6) in vec3 i_model2;
layout(location = 7) in vec3 i_model3;

uniform mat4 u_viewProj;
uniform mat4 u_shadowMatrix;     // world -> shadow map [0,1]^3
uniform vec3 u_shadowOffset;     // x: normal offset (world units), y: 1 when receiving, z: bias scale
uniform vec3 u_keyDir;           // towards the key light
uniform vec4 u_mainST;           // main texture scale (xy) and offset (zw)
uniform mat4 u_contactMatrix;    // world -> contact map [0,1]^3 (seen from above)

out vec3 v_worldPos;
out vec3 v_normal;
out vec4 v_tangent;
out vec2 v_uv;
out vec3 v_shadowPos;
out vec3 v_contactPos;

void main() {
    vec3 position = a_position;
    vec3 normal = a_normal;
    vec4 tangent = a_tangent;
#ifdef BEND
    Bend(position, normal, tangent);
#endif
    mat4 model = mat4(vec4(i_model0, 0.0), vec4(i_model1, 0.0), vec4(i_model2, 0.0), vec4(i_model3, 1.0));
    // The inverse transpose up to a positive factor, which the normalize
    // below takes out: the cofactors of the linear part (three cross
    // products, no division), turned round where the transform mirrors.
    mat3 linear = mat3(model);
    mat3 normalMat = mat3(cross(linear[1], linear[2]), cross(linear[2], linear[0]), cross(linear[0], linear[1]));
    if (dot(linear[0], normalMat[0]) < 0.0) normalMat = -normalMat;
    vec4 world = model * vec4(position, 1.0);
    v_worldPos = world.xyz;
    vec3 n = normalize(normalMat * normal);
    v_normal = n;
    v_tangent = vec4(mat3(model) * tangent.xyz, tangent.w);
    v_uv = a_uv * u_mainST.xy + u_mainST.zw;
    // Normal offset: push the lookup out of the surface, more at grazing light.
    float nl = clamp(dot(n, u_keyDir), 0.0, 1.0);
    vec3 offsetPos = world.xyz + n * (u_shadowOffset.x * (1.0 - nl * 0.7));
    v_shadowPos = (u_shadowMatrix * vec4(offsetPos, 1.0)).xyz;
    v_contactPos = (u_contactMatrix * world).xyz;
    gl_Position = u_viewProj * world;
}
)GLSL";

// Writes positions for a depth map, at the same attribute locations as the mesh body, so a vertex
// array laid out for one fits the other. Bend wants a normal and a tangent to change, so it gets
// placeholders whose results are dropped. That is sound because the normal only picks the outgoing
// normal, after the position's offset along the table's normal is already taken. Keep it so: if
// the position came to depend on the incoming normal, the shadow would part from the sheet that
// casts it.
const char kDepthVertexBody[] = R"GLSL(
layout(location = 0) in vec3 a_position;
layout(location = 4) in vec3 i_model0;
layout(location = 5) in vec3 i_model1;
layout(location = 6) in vec3 i_model2;
layout(location = 7) in vec3 i_model3;
uniform mat4 u_lightViewProj;
void main() {
    vec3 position = a_position;
#ifdef BEND
    vec3 normal = vec3(0.0, 1.0, 0.0);
    vec4 tangent = vec4(0.0);
    Bend(position, normal, tangent);
#endif
    mat4 model = mat4(vec4(i_model0, 0.0), vec4(i_model1, 0.0), vec4(i_model2, 0.0), vec4(i_model3, 1.0));
    gl_Position = u_lightViewProj * (model * vec4(position, 1.0));
}
)GLSL";

// With BEND defined, each vertex finds its table texel from the run's first entry plus
// gl_VertexID, which in an indexed draw is the index's value. With rows of 4 texels, first entry 6
// and vertex 3, entry 9 is texel (1, 2). The vertices must therefore keep the order the table was
// built in, and u_bendTableWidth must be the width of the bound texture, or vertices take each
// other's frames.
const std::string& MeshVertexSource() {
    // The bend goes first because GLSL needs a function declared before it is called. Both pieces
    // start with a line break, which keeps the #ifdef on a line of its own after the join. The
    // static is built on the first call and not changed afterwards, so pointers into it stay good
    // until the program exits.
    static const std::string s = std::string(kBendFunction) + kMeshVertexBody;
    return s;
}
// Joins the same bend text as the mesh stage, so a change to the bend reaches the drawn sheet and
// its shadow together. Two separate copies could drift apart and leave the sheet shadowing itself.
const std::string& DepthVertexSource() {
    static const std::string s = std::string(kBendFunction) + kDepthVertexBody;
    return s;
}

// Shared by the lit and unlit fragment programs: the key light's filtered
// shadow and the contact shadow.
const char kShadowFunctions[] = R"GLSL(
uniform mediump sampler2DShadow u_shadowMap;
// The casters seen from straight above, averaged down its levels: per
// texel the share of it that casters cover (r) and that share times their
// height (g), heights as 1 - depth.
uniform highp sampler2D u_contactMap;
uniform vec4 u_contactLods;    // the level read for each of the contact shadow's scales
uniform vec4 u_shadowFilter;   // x: the map's texels per uv, y: drawn region's edge (uv), z: 1 when the map is valid, w: depth bias
uniform vec4 u_contactFilter;  // x: radius (uv), y: height threshold at that radius (depth), z: bias,
                               // w: drawn region's edge (uv), 0 when there is no map
uniform vec3 u_shadowOffset;   // x: normal offset (world units), y: 1 when receiving, z: bias scale

// The key light's visibility (1 lit, 0 shadowed): the map's comparisons
// weighted by a tent two texels in radius round the point, about the
// penumbra's half width (FitShadow sizes the texels). Four bilinear
// comparisons cover its 4 x 4 texels: each tap is placed between two texels
// so that the hardware's bilinear weights times the tap's own weight are the
// tent's weights there. The weights follow where the point falls in its
// texel, so the result changes smoothly from pixel to pixel: a soft edge
// ramps evenly across the penumbra, with no flat steps and no noise.
// Beyond the drawn region of the map no caster stands between a point and
// the light, so most of the backdrop takes no tap at all.
float KeyShadow(vec3 sp, vec2 slope) {
    if (u_shadowFilter.z < 0.5 || u_shadowOffset.y < 0.5) return 1.0;
    float edge = u_shadowFilter.y;
    if (sp.x <= 0.0 || sp.y <= 0.0 || sp.x >= edge || sp.y >= edge || sp.z >= 1.0) return 1.0;
    float bias = u_shadowFilter.w * u_shadowOffset.z;
    // In texels: the last texel centre at or before the point on each
    // axis, and how far past it the point lies (0 to 1).
    float texels = u_shadowFilter.x;
    vec2 t = sp.xy * texels + 0.5;
    vec2 centre = floor(t) - 0.5;
    vec2 f = t - floor(t);
    // Per axis, the tent's weights on texels -1, 0, +1 and +2 from the
    // centre are (1 - f, 2 - f, 1 + f, f) / 4: the first tap takes the
    // first two, the second the last two.
    vec2 w0 = 3.0 - 2.0 * f, w1 = 1.0 + 2.0 * f;
    vec2 o0 = (2.0 - f) / w0 - 1.0, o1 = f / w1 + 1.0;
    float key = 0.0;
    for (int i = 0; i < 4; ++i) {
        bvec2 second = bvec2((i & 1) != 0, (i & 2) != 0);
        vec2 w = mix(w0, w1, vec2(second));
        vec2 o = (centre + mix(o0, o1, vec2(second))) / texels - sp.xy;
        key += w.x * w.y * texture(u_shadowMap, vec3(sp.xy + o, sp.z + dot(slope, o) - bias));
    }
    return key / 16.0;
}

// The contact shadow (1 open, 0 fully occluded) at four scales round the
// point, 0.75 mm to the contact radius: each reads the level of the
// averaged map whose texels match it, where the casters' share of the area
// occludes as far as their mean height over the receiver reaches a height
// that grows with the scale. The two small scales need only a twentieth of
// a millimetre, so even a 0.1 mm print has a dark line round it; the two
// wide ones a fixed slope of their distance, so a pile or a book darkens a
// few centimetres around it and a print does not, and a leaf held above a
// page darkens it the more of the area it covers. Bilinear reads of
// averages change smoothly from pixel to pixel, so the shadow has no grain
// on a plain page or the table, and a tilted receiver's own height averages
// to itself. Faces that look up receive it; walls and sides do not. Points
// beyond the map's drawn region (the casters' footprint and twice the
// contact radius round it) are open without a read.
float ContactShadow(vec3 cp, float up) {
    float edge = u_contactFilter.w;
    if (edge <= 0.0 || u_shadowOffset.y < 0.5 || up <= 0.0) return 1.0;
    if (cp.x <= 0.0 || cp.y <= 0.0 || cp.x >= edge || cp.y >= edge || cp.z >= 1.0) return 1.0;
    // Receivers that are in the map themselves take 0.25 mm: a bent sheet
    // does not shadow itself, and prints in a pile (0.15 mm apart) or pages
    // in a block do not darken the slivers of each other's faces that show
    // at the pile's sides, which would flicker as the view turns.
    bool caster = u_shadowOffset.z >= 1.0;
    float receiver = 1.0 - cp.z + u_contactFilter.z * (caster ? 25.0 : 1.0);
    const float kScales[4] = float[4](0.03, 0.1, 0.35, 1.0);  // of the contact radius
    float occluded = 0.0;
    for (int i = 0; i < 4; ++i) {
        vec2 cover = textureLod(u_contactMap, cp.xy, u_contactLods[i]).rg;
        float above = cover.g / max(cover.r, 1e-4) - receiver;
        float full = 1.25 * max(kScales[i] - 0.12, 0.0) * u_contactFilter.y + 5.0 * u_contactFilter.z;
        occluded += cover.r * clamp(above / full, 0.0, 1.0);
    }
    return mix(1.0, 1.0 - occluded * 0.25, up);
}

// The depth slope of this surface in a depth map, so that taps away
// from the centre compare against the surface's own depth there instead of
// shadowing the surface itself. Derivatives are taken before any branch.
vec2 ReceiverSlope(vec3 sp) {
    vec3 dx = dFdx(sp), dy = dFdy(sp);
    mat2 m = mat2(dx.x, dy.x, dx.y, dy.y);
    float det = m[0][0] * m[1][1] - m[1][0] * m[0][1];
    vec2 slope = abs(det) > 1e-14 ? inverse(m) * vec2(dx.z, dy.z) : vec2(0.0);
    return clamp(slope, vec2(-4.0), vec2(4.0));
}
)GLSL";

const char kLitBody[] = R"GLSL(
uniform vec4 u_color;          // linear base colour
uniform float u_metallic;      // read as the strength of the paper's coat
uniform float u_smoothness;    // of the coat
uniform float u_alpha;
uniform sampler2D u_mainTex;
#ifdef NORMALMAP
uniform sampler2D u_bumpMap;
uniform float u_bumpScale;
#endif
uniform vec3 u_cameraPos;
uniform vec3 u_keyDir;         // towards the light, unit
uniform vec3 u_keyColor;       // colour x intensity
uniform float u_keyRadius;     // angular radius, radians
uniform vec3 u_fillDir;
uniform vec3 u_fillColor;
uniform vec3 u_skyColor;       // ambient, colour x intensity
uniform vec3 u_groundColor;
uniform vec3 u_envSky;         // what glossy surfaces reflect
uniform vec3 u_envHorizon;
uniform vec3 u_envGround;
uniform vec3 u_softboxDir;     // the panel's centre, seen from the product
uniform vec3 u_softboxRight;   // the panel's long axis, unit, across u_softboxDir
uniform vec3 u_softboxColor;
uniform vec2 u_softboxShape;   // half extents (tangent of the half angles) along its right and up axes
uniform float u_exposure;

in vec3 v_worldPos;
in vec3 v_normal;
in vec4 v_tangent;
in vec2 v_uv;
in vec3 v_shadowPos;
in vec3 v_contactPos;
out vec4 o_color;

const float PI = 3.14159265;

float D_GGX(float nh, float a) {
    float a2 = a * a;
    float d = (nh * a2 - nh) * nh + 1.0;
    return a2 / (PI * d * d + 1e-7);
}
float V_SmithGGX(float nl, float nv, float a) {
    float a2 = a * a;
    float gv = nl * sqrt(nv * nv * (1.0 - a2) + a2);
    float gl = nv * sqrt(nl * nl * (1.0 - a2) + a2);
    return 0.5 / (gv + gl + 1e-5);
}
vec3 F_Schlick(vec3 f0, float vh) {
    float f = pow(1.0 - vh, 5.0);
    return f0 + (1.0 - f0) * f;
}
// Karis' analytic fit of the pre-integrated environment BRDF.
vec3 EnvBRDF(vec3 f0, float perceptualRoughness, float nv) {
    const vec4 c0 = vec4(-1.0, -0.0275, -0.572, 0.022);
    const vec4 c1 = vec4(1.0, 0.0425, 1.04, -0.04);
    vec4 r = perceptualRoughness * c0 + c1;
    float a004 = min(r.x * r.x, exp2(-9.28 * nv)) * r.x + r.y;
    vec2 ab = vec2(-1.04, 1.04) * a004 + r.zw;
    return f0 * ab.x + ab.y;
}
// The studio as seen in reflections: a bright ceiling, walls of the
// backdrop's colour, the floor, and a rectangular softbox whose edges blur
// with roughness (crisp on gloss, a broad dim glow on matte: the panel's
// light is spread over the blurred area, not added to it).
vec3 Environment(vec3 r, float perceptualRoughness) {
    float up = r.y;
    vec3 c = mix(u_envHorizon, u_envSky, smoothstep(0.0, 0.8, up));
    c = mix(c, u_envGround, smoothstep(0.0, -0.35, up));
    float along = dot(r, u_softboxDir);
    if (along <= 0.0) return c;
    vec3 upAxis = cross(u_softboxDir, u_softboxRight);
    vec2 q = vec2(dot(r, u_softboxRight), dot(r, upAxis)) / along;
    float blur = 0.01 + perceptualRoughness * perceptualRoughness * 1.6;
    vec2 h = u_softboxShape;
    vec2 inside = (1.0 - smoothstep(h - blur, h + blur, abs(q)));
    float spread = (h.x * h.y) / ((h.x + blur) * (h.y + blur));
    return c + u_softboxColor * (inside.x * inside.y * spread);
}
// Highlight roll-off after Khronos PBR Neutral, without its toe: colours
// below the shoulder pass unchanged (a print's darks stay as in its file),
// brighter ones compress towards white and lose saturation as they go.
vec3 ToneMap(vec3 color) {
    const float startCompression = 0.8;
    const float desaturation = 0.15;
    float peak = max(color.r, max(color.g, color.b));
    if (peak < startCompression) return color;
    const float d = 1.0 - startCompression;
    float newPeak = 1.0 - d * d / (peak + d - startCompression);
    color *= newPeak / peak;
    float g = 1.0 - 1.0 / (desaturation * (peak - newPeak) + 1.0);
    return mix(color, vec3(newPeak), g);
}

// The paper diffuses about `n`, its coat reflects about `coatNormal`.
vec3 DirectLight(vec3 n, vec3 coatNormal, vec3 v, vec3 l, vec3 radiance, vec3 diffuse, vec3 f0, float a,
                 float radius) {
    float nl = clamp(dot(n, l), 0.0, 1.0);
    float cl = clamp(dot(coatNormal, l), 0.0, 1.0);
    if (nl <= 0.0 && cl <= 0.0) return vec3(0.0);
    vec3 h = normalize(l + v);
    float nv = max(abs(dot(coatNormal, v)), 1e-4);
    float nh = clamp(dot(coatNormal, h), 0.0, 1.0);
    float vh = clamp(dot(v, h), 0.0, 1.0);
    // An area light: widen the lobe and keep its energy.
    float aw = clamp(a + radius * 0.5, 0.0, 1.0);
    float energy = (a * a) / (aw * aw);
    vec3 spec = D_GGX(nh, aw) * energy * V_SmithGGX(cl, nv, aw) * F_Schlick(f0, vh) * PI;
    return (diffuse * nl + spec * cl) * radiance;
}

void main() {
    vec4 base = u_color * texture(u_mainTex, v_uv);
    vec3 n = normalize(v_normal);
    // How much the surface's normal turns within this pixel, as a variance
    // of slopes: where a sheet bends (a cover round its spine) a crisp
    // highlight would land on a few pixels and sparkle, so the coat's lobe
    // is widened by it instead. Taken before any branch.
    vec3 dndx = dFdx(n), dndy = dFdy(n);
    float normalVariance = min(0.5 * (dot(dndx, dndx) + dot(dndy, dndy)), 0.18);
    // The coat's own normal: a gloss laminate levels the paper's tooth, so
    // it mirrors the softbox from an even surface while the relief still
    // shades the paper under it (even a faint relief in the coat frays the
    // softbox's crisp edge into specks); a matte or thin coat follows the
    // relief.
    vec3 coatNormal = n;
#ifdef NORMALMAP
    vec3 t = v_tangent.xyz;
    vec3 b;
    if (dot(t, t) > 1e-8) {
        t = normalize(t - n * dot(n, t));
        b = cross(n, t) * (v_tangent.w < 0.0 ? -1.0 : 1.0);
    } else {
        // No tangents: the cotangent frame from screen-space derivatives.
        vec3 dp1 = dFdx(v_worldPos), dp2 = dFdy(v_worldPos);
        vec2 duv1 = dFdx(v_uv), duv2 = dFdy(v_uv);
        vec3 dp2perp = cross(dp2, n), dp1perp = cross(n, dp1);
        t = dp2perp * duv1.x + dp1perp * duv2.x;
        b = dp2perp * duv1.y + dp1perp * duv2.y;
        float invmax = inversesqrt(max(dot(t, t), dot(b, b)) + 1e-12);
        t *= invmax;
        b *= invmax;
    }
    // The normal map follows the main texture's UVs (as the Standard shader does).
    vec3 tn = texture(u_bumpMap, v_uv).xyz * 2.0 - 1.0;
    // Minified relief averages to a shorter normal: the slopes it hides
    // widen the lobe as well.
    float filtered = clamp(length(tn), 1e-3, 1.0);
    tn.xy *= u_bumpScale;
    vec3 relief = normalize(t * tn.x + b * tn.y + n * max(tn.z, 1e-3));
    float reliefShare = 1.0 - smoothstep(0.0, 0.5, u_metallic) * smoothstep(0.8, 0.92, u_smoothness);
    coatNormal = normalize(mix(n, relief, reliefShare));
    float coatBump = u_bumpScale * reliefShare;
    normalVariance = min(normalVariance + (1.0 - filtered) / filtered * coatBump * coatBump, 0.18);
    n = relief;
#endif
    vec3 v = normalize(u_cameraPos - v_worldPos);
    // Seen from behind (thin double-sided use): face the viewer.
    if (dot(n, v) < -0.2) {
        n = -n;
        coatNormal = -coatNormal;
    }

    // Paper is a dielectric under a clear coat: "_Metallic" is the coat's
    // strength and the smoothness its finish. The print keeps its colour at
    // full strength; highlights are untinted, 4 % at normal incidence. The
    // finish maps to roughness so that the gloss finish (0.93) mirrors the
    // softbox crisply and the matte one (0.776) scatters it into a sheen;
    // uncoated paper keeps a faint sheen of its own.
    float coat = clamp(u_metallic, 0.0, 1.0);
    float smoothness = clamp(u_smoothness, 0.0, 1.0);
    float finish = clamp(12.0 * (1.0 - smoothness) * (1.0 - smoothness), 0.045, 1.0);
    float a = sqrt(min(finish * finish * finish * finish + normalVariance, 1.0));
    float perceptualRoughness = sqrt(a);
    vec3 albedo = base.rgb;
    float nv = clamp(abs(dot(coatNormal, v)), 1e-4, 1.0);
    vec3 f0 = vec3(0.04 * (0.3 + 0.7 * coat));
    // What the coat reflects is not diffused by the paper below it.
    vec3 diffuse = albedo * (1.0 - EnvBRDF(f0, perceptualRoughness, nv).x);

    vec2 slope = ReceiverSlope(v_shadowPos);
    float key = KeyShadow(v_shadowPos, slope);
    float contact = ContactShadow(v_contactPos, smoothstep(0.5, 0.9, n.y));
    float ao = contact * mix(1.0, key, 0.25);

    vec3 color = DirectLight(n, coatNormal, v, u_keyDir, u_keyColor * key * mix(1.0, contact, 0.5), diffuse, f0, a,
                             u_keyRadius);
    color += DirectLight(n, coatNormal, v, u_fillDir, u_fillColor * contact, diffuse, f0, a, 0.5);
    vec3 ambient = mix(u_groundColor, u_skyColor, n.y * 0.5 + 0.5);
    color += diffuse * ambient * ao;
    vec3 r = reflect(-v, coatNormal);
    color += Environment(r, perceptualRoughness) * EnvBRDF(f0, perceptualRoughness, nv) * ao;

    color = ToneMap(color * u_exposure);
    o_color = vec4(color, base.a * u_alpha);
#ifdef DEBUG_SHADOW
    o_color = vec4(key, contact, 0.0, 1.0);
#endif
}
)GLSL";

const char kUnlitBody[] = R"GLSL(
uniform vec4 u_color;          // linear
uniform float u_alpha;
uniform float u_shadowStrength;
uniform float u_sweep;         // the studio sweep's shading: how much darker its wall is than its floor
uniform sampler2D u_mainTex;
in vec3 v_worldPos;
in vec3 v_normal;
in vec4 v_tangent;
in vec2 v_uv;
in vec3 v_shadowPos;
in vec3 v_contactPos;
out vec4 o_color;

void main() {
    vec4 c = u_color * texture(u_mainTex, v_uv);
    vec3 n = normalize(v_normal);
    vec2 slope = ReceiverSlope(v_shadowPos);
    float key = KeyShadow(v_shadowPos, slope);
    float contact = ContactShadow(v_contactPos, smoothstep(0.5, 0.9, n.y));
    c.rgb *= (1.0 - u_shadowStrength * (1.0 - key)) * (1.0 - 0.5 * (1.0 - contact));
    // The sweep: the floor shows its colour exactly; where it curves up into
    // the wall it turns away from the overhead light and darkens gently,
    // fading back towards the wall's far ends so that its edges meet the
    // clear colour without a seam.
    if (u_sweep > 0.0) {
        float away = 1.0 - clamp(n.y, 0.0, 1.0);
        float ends = 1.0 - smoothstep(3.0, 7.0, abs(v_worldPos.x));
        float top = 1.0 - smoothstep(2.5, 6.5, v_worldPos.y);
        c.rgb *= 1.0 - u_sweep * away * ends * top;
    }
    o_color = vec4(c.rgb, c.a * u_alpha);
}
)GLSL";

// KeyShadow, joined in here, relies on the shadow map being sampled with linear filtering, as its
// tap offsets turn the bilinear weights into the tent. With f = 0 the weights are 3 and 1 and the
// offsets -1/3 and +1 texel. The first tap then counts texels -1 and 0 as 1 and 2, the second
// counts texel +1 as 1, which is the tent (1, 2, 1, 0). The two weights add up to 4 on each axis
// whatever f is, hence the division by 16. A change to the offsets needs the matching change to
// the weights.
const std::string& LitSource() {
    // The shadow functions come first since main calls them. They also declare the map uniforms
    // and u_shadowOffset, so the body must not declare those again with another type.
    static const std::string s = std::string(kShadowFunctions) + kLitBody;
    return s;
}
// The same shadow text as the lit program, so lit and unlit surfaces darken alike. In
// ContactShadow, g over r undoes the weighting by cover and gives the casters' mean height; the
// floor of 1e-4 keeps an empty texel from dividing by zero, and its cover of 0 then adds nothing.
// The height for full effect is five biases at the two small scales, to which the wide ones add
// 0.2875 and 1.1 times the threshold. Each of the four scales can take at most a quarter, and `up`
// blends the result in: at n.y = 0.7 it is 0.5, so full occlusion leaves half.
const std::string& UnlitSource() {
    static const std::string s = std::string(kShadowFunctions) + kUnlitBody;
    return s;
}
}  // namespace

const char* const kLitFragment = LitSource().c_str();
// Filled in during initialisation like the lit one. It reads the same varyings as the lit program,
// so one mesh vertex stage serves both.
const char* const kUnlitFragment = UnlitSource().c_str();

// Outputs here are matched by name to the inputs of the lit and unlit bodies, so a renamed or
// retyped varying must change in all three. u_shadowOffset is also declared in the shadow
// functions and u_keyDir in the lit body. GLSL ES wants a uniform shared by two stages to have the
// same type and precision in both, and floats are highp by default in a vertex shader, so the
// fragment side's default precision must be highp too.
const char* const kMeshVertex = MeshVertexSource().c_str();
const char* const kDepthVertex = DepthVertexSource().c_str();

// A GLES program needs a fragment stage even when only depth is kept; the depth itself is written
// by the fixed pipeline. Nothing is sampled or discarded, so a caster's whole triangles cast
// shadow, including parts its texture makes transparent.
const char* const kDepthFragment = R"GLSL(
void main() {}
)GLSL";

// Maps pixels to clip space and turns y over, since clip space points up while the positions run
// down from the top. In a view of 800 x 600, (400, 150) becomes (0, 0.5). u_viewSize must be in
// the same pixels as the positions and not zero on either axis. Depth is fixed at 0, so the order
// of overlapping text comes from the draw order unless depth state says otherwise.
const char* const kTextVertex = R"GLSL(
layout(location = 0) in vec2 a_position;   // pixels, origin top-left
layout(location = 1) in vec2 a_uv;
layout(location = 2) in vec4 a_color;
uniform vec2 u_viewSize;
out vec2 v_uv;
out vec4 v_color;
void main() {
    v_uv = a_uv;
    v_color = a_color;
    vec2 ndc = vec2(a_position.x / u_viewSize.x * 2.0 - 1.0, 1.0 - a_position.y / u_viewSize.y * 2.0);
    gl_Position = vec4(ndc, 0.0, 1.0);
}
)GLSL";

// Takes the glyph's coverage from the atlas's red channel and lets it scale alpha only: a colour
// alpha of 0.8 at half coverage gives 0.4. The colour is not premultiplied, so the blend has to
// multiply it by the source alpha; with a premultiplied blend the glyph edges would come out too
// strong.
const char* const kTextFragment = R"GLSL(
uniform sampler2D u_atlas;
in vec2 v_uv;
in vec4 v_color;
out vec4 o_color;
void main() {
    float coverage = texture(u_atlas, v_uv).r;
    o_color = vec4(v_color.rgb, v_color.a * coverage);
}
)GLSL";

// Makes one triangle from gl_VertexID with no attributes, to be drawn as three vertices. IDs 0, 1
// and 2 give (0, 0), (2, 0) and (0, 2), hence corners (-1, -1), (3, -1) and (-1, 3), which cover
// the view with v_uv from 0 to 1 and no diagonal seam. The contact fragments below use
// gl_FragCoord instead of v_uv: the averaging one needs a target as large as its source, the
// downsampling one a target half as large and linear filtering. Its first pixel, at 0.5, is
// centred on the corner between finer texels 0 and 1 and averages texels -1 to 2.
const char* const kPresentVertex = R"GLSL(
out vec2 v_uv;
void main() {
    vec2 p = vec2(float((gl_VertexID << 1) & 2), float(gl_VertexID & 2));
    v_uv = p;
    gl_Position = vec4(p * 2.0 - 1.0, 0.0, 1.0);
}
)GLSL";

// The contact map turned into what its averages are made of: whether a
// caster covers the texel, and that cover times its height.
const char* const kContactAverageFragment = R"GLSL(
uniform highp sampler2D u_depth;
out vec4 o_cover;
void main() {
    float depth = texelFetch(u_depth, ivec2(gl_FragCoord.xy), 0).r;
    float cover = depth < 1.0 ? 1.0 : 0.0;
    o_cover = vec4(cover, cover * (1.0 - depth), 0.0, 0.0);
}
)GLSL";

// One level of the averaged contact map from the finer one (its base
// level): four bilinear reads, each the mean of 2 x 2 finer texels, so a
// texel is the mean of the 4 x 4 finer texels round it. Levels overlap by
// half, so a receiver's read does not depend on where the texel grid falls
// against a caster's edge.
const char* const kContactDownsampleFragment = R"GLSL(
uniform highp sampler2D u_finer;
out vec4 o_cover;
void main() {
    vec2 texel = 1.0 / vec2(textureSize(u_finer, 0));
    vec2 centre = gl_FragCoord.xy * 2.0 * texel;
    o_cover = 0.25 * (textureLod(u_finer, centre - texel, 0.0) + textureLod(u_finer, centre + texel, 0.0) +
                      textureLod(u_finer, centre + vec2(texel.x, -texel.y), 0.0) +
                      textureLod(u_finer, centre + vec2(-texel.x, texel.y), 0.0));
}
)GLSL";

// The source is an sRGB texture (decoded to linear when sampled); a window's
// framebuffer is not sRGB, so encode here.
const char* const kPresentFragment = R"GLSL(
uniform sampler2D u_source;
in vec2 v_uv;
out vec4 o_color;
vec3 Encode(vec3 c) {
    c = clamp(c, 0.0, 1.0);
    return mix(c * 12.92, 1.055 * pow(c, vec3(1.0 / 2.4)) - 0.055, step(vec3(0.0031308), c));
}
void main() {
    vec4 c = texture(u_source, v_uv);
    o_color = vec4(Encode(c.rgb), 1.0);
}
)GLSL";

}  // namespace render::shaders
