#include "engine/Scene.h"

#include <algorithm>
#include <exception>
#include <limits>

#include "engine/Animation.h"
#include "engine/Camera.h"
#include "engine/Log.h"
#include "engine/images/ImageLoader.h"

namespace engine {

void Routine::promise_type::unhandled_exception() {
    try {
        throw;
    } catch (const std::exception& e) {
        Log(std::string("Routine failed: ") + e.what());
    } catch (...) {
        Log("Routine failed");
    }
}

Scene::Scene(std::string preferencesPath)
    : preferences_(std::move(preferencesPath)),
      images_(std::make_unique<ImageLoader>()),
      animation_(std::make_unique<AnimationPhase>()) {
    objects_.reserve(256);
    routines_.reserve(64);
}

Scene::~Scene() {
    for (RunningRoutine& r : routines_) r.handle.destroy();
    routines_.clear();
    for (auto& o : objects_)
        for (const auto& c : o->components()) c->OnDestroy();
    objects_.clear();
}

Object& Scene::CreateObject(std::string name, Object* parent) {
    objects_.push_back(std::unique_ptr<Object>(new Object(*this, std::move(name))));
    Object& o = *objects_.back();
    if (parent) o.SetParent(parent);
    return o;
}

Object& Scene::Instantiate(const ObjectTemplate& t, Object* parent, glm::vec3 position, glm::quat rotation) {
    Object& root = CreateObject(t.name, parent);
    if (t.build) t.build(root);
    root.transform().localPosition = position;
    root.transform().localRotation = rotation;
    return root;
}

Object* Scene::Find(std::string_view name) const {
    for (const auto& o : objects_)
        if (o->name() == name && !o->destroyPending()) return o.get();
    return nullptr;
}

void Scene::SetViewSize(int width, int height) {
    if (width <= 0 || height <= 0 || (width == viewWidth_ && height == viewHeight_)) return;
    viewWidth_ = width;
    viewHeight_ = height;
    ForEachComponent<Camera>([](Camera& c) { c.ResetProjectionMatrix(); });
}

void Scene::StartRoutine(Object& owner, Routine routine) {
    Routine::Handle h = routine.Release();
    if (!h) return;
    RunningRoutine r{&owner, h, 0.f, frameCount_};
    if (ResumeRoutine(r)) routines_.push_back(r);
}

bool Scene::ResumeRoutine(RunningRoutine& r) {
    r.handle.resume();
    if (r.handle.done()) {
        r.handle.destroy();
        return false;
    }
    r.resumeAt = time_ + r.handle.promise().wait.seconds;
    r.startedFrame = frameCount_;
    return true;
}

void Scene::StepRoutines() {
    // Index loop: a resumed routine may start others, which wait for a later frame.
    for (size_t i = 0; i < routines_.size();) {
        RunningRoutine& r = routines_[i];
        bool keep = true;
        if (r.owner->destroyPending()) {
            // Its owner is going away this frame: the routine dies unfinished.
            r.handle.destroy();
            keep = false;
        } else if (r.startedFrame < frameCount_ && time_ >= r.resumeAt) {
            auto& until = r.handle.promise().wait.until;
            if (!until || until()) {
                RunningRoutine copy = r;
                keep = ResumeRoutine(copy);
                routines_[i] = copy;
            }
        }
        if (keep) {
            ++i;
        } else {
            routines_.erase(routines_.begin() + static_cast<std::ptrdiff_t>(i));
        }
    }
}

void Scene::AddAnimationPhase(std::function<void(float)> phase) { animationPhases_.push_back(std::move(phase)); }

void Scene::RunFrame(float dt) {
    deltaTime_ = dt > 0.f ? dt : 0.f;
    time_ += deltaTime_;
    ++frameCount_;

    // Touches sent before the first frame wait for the second: the components
    // built before it, which register the recognisers, start in it.
    input_.BeginFrame(/*replayTouches=*/frameCount_ > 1);
    gestures_.ProcessFrame(input_, time_);

    // Before routines resume, so a routine waiting for a load sees it this frame.
    images_->Poll();
    StepRoutines();
    tweens_.Step(deltaTime_);

    // Components created during this phase start next frame.
    const size_t count = objects_.size();
    StartNewComponents(count);
    CallUpdates(count);
    animation_->Run(deltaTime_, hierarchyVersion_);
    for (auto& phase : animationPhases_) phase(deltaTime_);
    CallLateUpdates();
}

void Scene::StartNewComponents(size_t objectCount) {
    for (size_t i = 0; i < objectCount; ++i) {
        Object& o = *objects_[i];
        if (!o.activeInHierarchy()) continue;
        const auto& components = o.components();
        for (size_t k = 0; k < components.size(); ++k) {
            Component& c = *components[k];
            if (!c.enabled || c.started_) continue;
            c.started_ = true;
            c.Start();
        }
    }
}

void Scene::CallLateUpdates() {
    // Everything that exists now, including what this frame's Update() and
    // animation events created; what LateUpdate() creates waits a frame.
    const size_t count = objects_.size();
    StartNewComponents(count);
    // One pass per distinct order value, lowest first (the first pass only
    // finds the lowest): scenes use two or three values, and this needs no
    // sorting storage.
    for (int order = std::numeric_limits<int>::min();;) {
        bool more = false;
        int next = std::numeric_limits<int>::max();
        for (size_t i = 0; i < count; ++i) {
            Object& o = *objects_[i];
            if (!o.activeInHierarchy()) continue;
            const auto& components = o.components();
            for (size_t k = 0; k < components.size(); ++k) {
                Component& c = *components[k];
                if (!c.enabled || !c.started_) continue;
                if (c.lateUpdateOrder == order) {
                    c.LateUpdate();
                } else if (c.lateUpdateOrder > order && c.lateUpdateOrder <= next) {
                    next = c.lateUpdateOrder;
                    more = true;
                }
            }
        }
        if (!more) return;
        order = next;
    }
}

void Scene::CallUpdates(size_t objectCount) {
    // Objects created during the phase (beyond objectCount) wait for the next frame.
    for (size_t i = 0; i < objectCount && i < objects_.size(); ++i) {
        Object& o = *objects_[i];
        const bool active = o.activeInHierarchy();
        const auto& components = o.components();
        for (size_t k = 0; k < components.size(); ++k) {
            Component& c = *components[k];
            if (active && c.enabled && c.started_) {
                c.updating_ = true;
                c.Update();
            } else if (c.updating_) {
                c.updating_ = false;
                c.OnDisable();
            }
        }
    }
}

bool Scene::ShouldRender() const {
    const int n = renderSettings_.renderInterval;
    return n <= 1 || frameCount_ % static_cast<uint64_t>(n) == 0;
}

void Scene::EndFrame() {
    if (!destroyPending_) return;
    destroyPending_ = false;
    // Unlink first, so no parent or child pointer outlives its object.
    for (auto& o : objects_) {
        if (!o->destroyPending()) continue;
        tweens_.CancelOwnedBy(*o);
        for (const auto& c : o->components()) c->OnDestroy();
        if (mainCamera_ && &mainCamera_->object() == o.get()) mainCamera_ = nullptr;
        if (o->parent_ && !o->parent_->destroyPending()) {
            auto& siblings = o->parent_->children_;
            siblings.erase(std::remove(siblings.begin(), siblings.end(), o.get()), siblings.end());
        }
    }
    for (size_t i = 0; i < routines_.size();) {
        if (routines_[i].owner->destroyPending()) {
            routines_[i].handle.destroy();
            routines_.erase(routines_.begin() + static_cast<std::ptrdiff_t>(i));
        } else {
            ++i;
        }
    }
    animation_->ForgetDestroyed();
    ++hierarchyVersion_;
    objects_.erase(std::remove_if(objects_.begin(), objects_.end(),
                                  [](const std::unique_ptr<Object>& o) { return o->destroyPending(); }),
                   objects_.end());
}

}  // namespace engine
