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
    objects_.push_back(std::unique_ptr<Object>(new Object(*this, std::move(name), nextObjectSequence_++)));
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

bool Scene::InCallOrder(const Component* a, const Component* b) { return a->CallsBefore(*b); }

bool Scene::InLateUpdateOrder(const Component* a, const Component* b) {
    if (a->lateUpdateOrder_ != b->lateUpdateOrder_) return a->lateUpdateOrder_ < b->lateUpdateOrder_;
    return a->CallsBefore(*b);
}

void Scene::InsertInCallOrder(std::vector<Component*>& list, Component* c) {
    // New components usually belong at the end.
    if (list.empty() || list.back()->CallsBefore(*c))
        list.push_back(c);
    else
        list.insert(std::upper_bound(list.begin(), list.end(), c, InCallOrder), c);
}

const std::vector<Component*>& Scene::ComponentsOfKind(const std::type_info& kind,
                                                        bool (*matches)(const Component&)) {
    for (KindList& k : kinds_)
        if (*k.kind == kind) return k.components;
    KindList& k = kinds_.emplace_back(KindList{&kind, matches, {}});
    for (const auto& o : objects_)
        for (const auto& c : o->components())
            if (matches(*c)) k.components.push_back(c.get());
    return k.components;
}

void Scene::ComponentAttached(Component& c) {
    if (!unstarted_.empty() && !unstarted_.back()->CallsBefore(c)) unstartedInOrder_ = false;
    unstarted_.push_back(&c);
    const std::type_info* type = &typeid(c);
    ClassKinds* known = nullptr;
    for (ClassKinds& k : classKinds_)
        if (k.type == type) {
            known = &k;
            break;
        }
    if (!known) known = &classKinds_.emplace_back(ClassKinds{type, 0, {}});
    for (; known->kindsChecked < kinds_.size(); ++known->kindsChecked)
        if (kinds_[known->kindsChecked].matches(c)) known->kinds.push_back(static_cast<uint32_t>(known->kindsChecked));
    for (uint32_t k : known->kinds) InsertInCallOrder(kinds_[k].components, &c);
}

void Scene::AdmitStarted(Component* c) {
    if (c->overridesUpdate_) InsertInCallOrder(updates_, c);
    if (c->overridesLateUpdate_) {
        if (!lateUpdates_.empty() && !InLateUpdateOrder(lateUpdates_.back(), c)) lateUpdatesInOrder_ = false;
        lateUpdates_.push_back(c);
    }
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
    StartNewComponents();
    CallUpdates();
    animation_->Run(deltaTime_, hierarchyVersion_);
    for (auto& phase : animationPhases_) phase(deltaTime_);
    CallLateUpdates();
}

void Scene::StartNewComponents() {
    // In call order; a Start() that attaches more leaves them for the next
    // phase. Components still inactive or disabled stay in the list.
    const size_t count = unstarted_.size();
    // Attached in creation order as a rule: a product's thousands of new
    // components need no sort, nor a pass to find that out.
    if (!unstartedInOrder_) {
        std::sort(unstarted_.begin(), unstarted_.end(), InCallOrder);
        unstartedInOrder_ = true;
    }
    size_t kept = 0;
    for (size_t i = 0; i < count; ++i) {
        Component* c = unstarted_[i];
        if (!c->enabled || !c->object_->activeInHierarchy()) {
            unstarted_[kept++] = c;
            continue;
        }
        c->started_ = true;
        c->Start();
        AdmitStarted(c);
    }
    unstarted_.erase(unstarted_.begin() + static_cast<std::ptrdiff_t>(kept),
                     unstarted_.begin() + static_cast<std::ptrdiff_t>(count));
}

void Scene::CallUpdates() {
    // What Update() attaches joins when it starts, in a later phase, so
    // indices stay put.
    bool dropped = false;
    for (size_t i = 0; i < updates_.size(); ++i) {
        Component& c = *updates_[i];
        if (c.enabled && c.started_ && c.object_->activeInHierarchy()) {
            c.updating_ = true;
            c.Update();
            dropped = dropped || !c.overridesUpdate_;
        } else if (c.updating_) {
            c.updating_ = false;
            c.OnDisable();
        }
    }
    if (dropped) std::erase_if(updates_, [](const Component* c) { return !c->overridesUpdate_; });
}

void Scene::CallLateUpdates() {
    // Everything that exists now, including what this frame's Update() and
    // animation events created; what LateUpdate() creates waits a frame.
    StartNewComponents();
    // Sorted only after an order value changed or a component joined out of
    // order (the keys are unique, so std::sort, which does not allocate, is
    // deterministic).
    if (!lateUpdatesInOrder_) {
        std::sort(lateUpdates_.begin(), lateUpdates_.end(), InLateUpdateOrder);
        lateUpdatesInOrder_ = true;
    }
    bool dropped = false;
    for (size_t i = 0; i < lateUpdates_.size(); ++i) {
        Component& c = *lateUpdates_[i];
        if (!c.enabled || !c.started_ || !c.object_->activeInHierarchy()) continue;
        c.LateUpdate();
        dropped = dropped || !c.overridesLateUpdate_;
    }
    if (dropped) std::erase_if(lateUpdates_, [](const Component* c) { return !c->overridesLateUpdate_; });
}

bool Scene::ShouldRender() const {
    const int n = renderSettings_.renderInterval;
    return n <= 1 || frameCount_ % static_cast<uint64_t>(n) == 0;
}

void Scene::EndFrame() {
    if (!destroyPending_) return;
    destroyPending_ = false;
    SweepDestroyed();
}

void Scene::SweepDestroyed() {
    // Every step is one pass over a list, whatever share of the scene goes.
    tweens_.CancelOwnedByDestroyed();
    for (auto& o : objects_) {
        if (!o->destroyPending()) continue;
        for (const auto& c : o->components()) c->OnDestroy();
        if (mainCamera_ && &mainCamera_->object() == o.get()) mainCamera_ = nullptr;
        // Unlinked below, so no parent or child pointer outlives its object.
        Object* parent = o->parent_;
        if (parent && !parent->destroyPending() && !parent->childrenToSweep_) {
            parent->childrenToSweep_ = true;
            sweptParents_.push_back(parent);
        }
    }
    for (Object* parent : sweptParents_) {
        std::erase_if(parent->children_, [](const Object* c) { return c->destroyPending(); });
        parent->childrenToSweep_ = false;
    }
    sweptParents_.clear();
    std::erase_if(routines_, [](RunningRoutine& r) {
        if (!r.owner->destroyPending()) return false;
        r.handle.destroy();
        return true;
    });
    const auto going = [](const Component* c) { return c->object().destroyPending(); };
    std::erase_if(unstarted_, going);
    std::erase_if(updates_, going);
    std::erase_if(lateUpdates_, going);
    for (KindList& k : kinds_) std::erase_if(k.components, going);
    animation_->ForgetDestroyed();
    ++hierarchyVersion_;
    std::erase_if(objects_, [](const std::unique_ptr<Object>& o) { return o->destroyPending(); });
}

}  // namespace engine
