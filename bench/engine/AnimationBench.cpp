// Animation costs per frame: posing a 40-track clip through the animation
// phase, and skinning a 2,000-vertex mesh on 6 animated bones. Each prints
// `ratio` against a reference measured in the same run: for the clip, a
// frame whose component writes the same 40 transforms with precomputed
// values (the floor of any player); for skinning, transforming the same
// vertices by one fixed matrix (the floor of any CPU skinning).
#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "engine/Animation.h"
#include "engine/Mesh.h"
#include "engine/Scene.h"
#include "engine/SkinnedMeshRenderer.h"

namespace {

using Clock = std::chrono::steady_clock;

// Wall time of n calls. Callers pass state.iterations() after their measured loop has ended, so
// reference and subject run equally often and their times can be divided directly.
template <class F>
double SecondsFor(benchmark::IterationCount n, F&& f) {
    const auto start = Clock::now();
    for (benchmark::IterationCount i = 0; i < n; ++i) f();
    return std::chrono::duration<double>(Clock::now() - start).count();
}

constexpr int kTracks = 40;

// The reference for the clip benchmark. t climbs by 0.01 a frame and returns to 0 once it has
// passed 1, so positions and scales change from frame to frame, with no key lookup or
// interpolation.
struct DirectWriter : engine::Component {
    std::vector<engine::Transform*> targets;
    float t = 0.f;
    void Update() override {
        t = t > 1.f ? 0.f : t + 0.01f;
        for (engine::Transform* target : targets) {
            target->localPosition = glm::vec3(t, 0.f, 0.f);
            target->localRotation = glm::quat(1.f, 0.f, 0.f, 0.f);
            target->localScale = glm::vec3(1.f + t);
        }
    }
};

// Times whole frames of a scene playing the clip, then the same number of frames of a second scene
// where DirectWriter sets as many transforms. Both sides include the engine loop, so it does not
// count against the player alone.
void BM_EvaluateClip40Tracks(benchmark::State& state) {
    engine::Scene scene;
    engine::Object& root = scene.CreateObject("rig");
    auto clip = std::make_shared<engine::AnimationClip>("Take", 1000.f);
    std::vector<engine::Transform*> bones;
    for (int i = 0; i < kTracks; ++i) {
        const std::string name = "Bone" + std::to_string(i);
        // Each child of the root gets the same name as its track in the clip.
        bones.push_back(&scene.CreateObject(name, &root).transform());
        auto& track = clip->AddTrack(name);
        // Five keys per channel at 0, 250, 500, 750 and 1000, covering the clip's length from end
        // to end. Key 2, at 500, holds x = 2, a turn of 0.6 radians and a scale of 1.2.
        for (int k = 0; k <= 4; ++k) {
            const float t = 250.f * static_cast<float>(k);
            track.Position(t, {k, 0, 0}).Rotation(t, glm::angleAxis(0.3f * k, glm::vec3(0, 1, 0)))
                .Scale(t, glm::vec3(1.f + 0.1f * k));
        }
    }
    auto& anim = root.AddComponent<engine::Animation>();
    anim.AddClip(clip, "Take");
    anim.Play("Take");

    engine::Scene reference;
    auto& writer = reference.CreateObject("rig").AddComponent<DirectWriter>();
    for (int i = 0; i < kTracks; ++i) writer.targets.push_back(&reference.CreateObject("b", &writer.object()).transform());

    const auto frame = [&] {
        scene.RunFrame(1.f / 60.f);
        scene.EndFrame();
    };
    const auto start = Clock::now();
    for (auto _ : state) frame();
    const double subject = std::chrono::duration<double>(Clock::now() - start).count();
    const double floor = SecondsFor(state.iterations(), [&] {
        reference.RunFrame(1.f / 60.f);
        reference.EndFrame();
    });
    // A ratio of 1 would mean that playing the clip costs no more than writing the values
    // directly; 3 s against 1.5 s gives 2.
    state.counters["ratio"] = subject / floor;
    benchmark::DoNotOptimize(bones.back()->localPosition);
}
BENCHMARK(BM_EvaluateClip40Tracks)->Unit(benchmark::kMicrosecond);

// Times posing the bones together with BakeSkin, then a plain matrix transform of the same
// vertices.
void BM_Skin2000Vertices6Bones(benchmark::State& state) {
    engine::Scene scene;
    engine::Object& root = scene.CreateObject("rig");
    auto& smr = root.AddComponent<engine::SkinnedMeshRenderer>();
    auto mesh = std::make_shared<engine::Mesh>();
    constexpr int kVertices = 2000, kBones = 6;
    for (int v = 0; v < kVertices; ++v) {
        const float x = static_cast<float>(v) / kVertices;
        mesh->vertices.push_back({x, 0.f, 0.f});
        mesh->normals.push_back({0.f, 1.f, 0.f});
        engine::BoneWeight w;
        // x stays below 1, so bone is 0 to 4 and bone + 1 is at most 5, the last valid index.
        // Vertex 1000 has x = 0.5, which gives 2.5 and so bones 2 and 3. The two weights sum to 1.
        const auto bone = static_cast<uint32_t>(x * (kBones - 1));
        w.boneIndex[0] = bone;
        w.boneIndex[1] = bone + 1;
        w.weight[0] = 0.7f;
        w.weight[1] = 0.3f;
        mesh->boneWeights.push_back(w);
    }
    engine::Object* parent = &root;
    for (int b = 0; b < kBones; ++b) {
        // Each bone becomes the parent of the next, so the bones form a chain and a turn of one
        // carries all those after it.
        parent = &scene.CreateObject("Bone" + std::to_string(b), parent);
        parent->transform().localPosition = {0.2f, 0.f, 0.f};
        smr.bones.push_back(&parent->transform());
        // The inverse of the bone's rest pose, so that skinning at rest leaves the vertices where
        // they are. The local position has to be set first, or the rest pose would lack it.
        mesh->bindposes.push_back(glm::inverse(smr.bones.back()->localToWorldMatrix()));
    }
    smr.mesh = mesh;
    smr.BakeSkin();  // grows the output once

    const glm::mat4 fixed = engine::TRS({0.1f, 0.f, 0.f}, glm::angleAxis(0.2f, glm::vec3(0, 0, 1)), glm::vec3(1.f));
    std::vector<glm::vec3> out(kVertices);
    float angle = 0.f;
    const auto start = Clock::now();
    for (auto _ : state) {
        angle += 0.01f;
        // A new angle each time, so every iteration has changed bone matrices to work from. Along
        // the chain the turns add up: the sixth bone is turned by six times the angle.
        for (engine::Transform* bone : smr.bones) bone->localRotation = glm::angleAxis(angle, glm::vec3(0, 0, 1));
        benchmark::DoNotOptimize(smr.BakeSkin());
    }
    const double subject = std::chrono::duration<double>(Clock::now() - start).count();
    const double floor = SecondsFor(state.iterations(), [&] {
        for (int v = 0; v < kVertices; ++v) out[v] = glm::vec3(fixed * glm::vec4(mesh->vertices[v], 1.f));
        benchmark::DoNotOptimize(out.data());
        // Makes the compiler treat the written vertices as read, so the reference loop is not
        // optimized away.
        benchmark::ClobberMemory();
    });
    state.counters["ratio"] = subject / floor;
}
BENCHMARK(BM_Skin2000Vertices6Bones)->Unit(benchmark::kMicrosecond);

}  // namespace
