// The texture manager with a real scene coordinator (its requests go to a
// recording host) and the real image loader (its loads read small files
// made per test): requests once per element, loads only for Immediate
// elements with a path, textures freed when no longer Immediate, refetch,
// the cover chain, failures, and residency bounded by what is on view.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "TestImages.h"
#include "engine/Log.h"
#include "engine/Scene.h"
#include "engine/images/ImageLoader.h"
#include "scene/SceneCoordinator.h"
#include "textures/TextureManager.h"

namespace {

using preview::ElementNeededState;
using preview::TextureManager;
using testimages::Rgba;
constexpr auto Never = ElementNeededState::Never;
constexpr auto Soon = ElementNeededState::Soon;
constexpr auto Immediate = ElementNeededState::Immediate;

// One scene with the manager and the coordinator on the same object. `coordinator` and `textures`
// point at components the scene owns, so they are valid only as long as `scene` is.
struct Fixture {
    engine::Scene scene;
    preview::RecordingHostBridge host;
    preview::SceneCoordinator* coordinator = nullptr;
    TextureManager* textures = nullptr;
    testimages::TempFolder files;
    // The resident count covers the whole process, so the level at the start is kept and
    // subtracted. As a member initialiser it is read before the constructor body creates any
    // component.
    size_t residentBefore = engine::Texture::ResidentCount();

    Fixture() {
        engine::Object& o = scene.CreateObject("SceneCoordinator");
        textures = &o.AddComponent<TextureManager>();
        coordinator = &o.AddComponent<preview::SceneCoordinator>();
        coordinator->hostBridge = &host;
        // Linked by hand, so that needed states set by a test turn into call-outs on `host`.
        textures->SetTextureRequester(coordinator);
        Frame();  // the coordinator starts and tells the host it is ready
        // Drops the start-up call-outs, so a test that looks at `host.calls` starts from an empty
        // list.
        host.calls.clear();
    }

    void Frame() {
        scene.RunFrame(1.f / 60.f);
        scene.EndFrame();
    }
    // Frames until every load has finished and its routine has stored it.
    void Settle() {
        // Waits on routines as well as on pending images, because a finished decode still needs
        // its routine to run in a frame before the texture is stored. The 5000 rounds of at least
        // 200 microseconds give slow decodes a second or more.
        for (int i = 0; i < 5000 && (scene.images().pendingCount() > 0 || scene.routineCount() > 0); ++i) {
            std::this_thread::sleep_for(std::chrono::microseconds(200));
            Frame();
        }
        // An ASSERT inside a helper leaves only the helper: the failure is recorded and the
        // calling test carries on.
        ASSERT_EQ(scene.images().pendingCount(), 0u);
    }
    // The element indices asked of the host since the last call, in order.
    std::vector<int> TakeRequests() {
        // Clears the whole list, other call-outs included, so a second call with no new request in
        // between returns an empty vector. Tests also call it just to discard earlier requests.
        std::vector<int> out;
        for (const auto& [method, argument] : host.calls)
            if (method == "requestTextureForPageAtIndex") out.push_back(std::stoi(argument));
        host.calls.clear();
        return out;
    }
    // A small PNG whose width tells which file a texture came from.
    std::string Image(const std::string& name, int width = 8) {
        // Writing the same name again replaces the file, which is how tests change an image behind
        // an unchanged path. The height is fixed at 4 pixels, so the width alone identifies a
        // file.
        const std::string path = files / name;
        testimages::WriteFile(path, testimages::EncodePng(width, 4, [](int, int) { return Rgba{9, 9, 9, 255}; }));
        return path;
    }
    size_t resident() const { return engine::Texture::ResidentCount() - residentBefore; }
    // The index is not checked here, so it must lie inside the list set by SetNumberOfElements.
    const TextureManager::Element& element(int i) const { return textures->elements()[static_cast<size_t>(i)]; }
};

TEST(TextureManager, ElementListOnlyGrowsAndIgnoresIndicesOutside) {
    Fixture f;
    f.textures->SetNumberOfElements(10);
    ASSERT_EQ(f.textures->elements().size(), 10u);
    for (const auto& e : f.textures->elements()) {
        EXPECT_EQ(e.neededState, Never);
        EXPECT_FALSE(e.imageRequested);
        EXPECT_FALSE(e.imageFilePath.has_value());
        EXPECT_FALSE(e.textureLoadInitiated);
        EXPECT_EQ(e.texture, nullptr);
    }
    // Neither a smaller count nor a negative one shrinks the list, so what is known about elements
    // 4 to 9 is kept.
    f.textures->SetNumberOfElements(4);
    f.textures->SetNumberOfElements(-3);
    EXPECT_EQ(f.textures->elements().size(), 10u);

    // With ten elements the valid indices are 0 to 9: this tries one below, one just past the end
    // and one far beyond. Each must be ignored by the setter and the receiver and read back as
    // null.
    for (int index : {-1, 10, 1 << 30}) {
        f.textures->SetElementNeededState(index, Immediate);
        f.textures->ReceiveElementTexture(index, f.Image("x.png"));
        EXPECT_EQ(f.textures->GetElementTexture(index), nullptr) << index;
    }
    EXPECT_TRUE(f.TakeRequests().empty());
    EXPECT_EQ(f.scene.images().pendingCount(), 0u);
}

// One row per scenario: what the product and host do, then what must hold.
TEST(TextureManager, RequestsAndLoadsFollowTheNeededState) {
    struct Row {
        const char* name;
        std::function<void(Fixture&)> run;
    } rows[] = {
        {"Immediate restated over frames asks the host once",
         [](Fixture& f) {
             // The first pass makes the request; the two after it find it already made, even with
             // frames run in between.
             for (int frame = 0; frame < 3; ++frame) {
                 f.textures->SetElementNeededState(3, Immediate);
                 f.Frame();
             }
             EXPECT_EQ(f.TakeRequests(), std::vector<int>{3});
             EXPECT_TRUE(f.element(3).imageRequested);
         }},
        {"an answer for an Immediate element loads at once, the texture arrives in a later frame",
         [](Fixture& f) {
             f.textures->SetElementNeededState(2, Immediate);
             // The test plays the host here: it hands over the path directly, without a call-out
             // having to be answered.
             f.textures->ReceiveElementTexture(2, f.Image("p2.png", 12));
             EXPECT_TRUE(f.element(2).textureLoadInitiated);
             EXPECT_EQ(f.scene.images().pendingCount(), 1u);
             // No frame has run since the load began, so there is nothing to show yet. The caller
             // must cope with null in the meantime.
             EXPECT_EQ(f.textures->GetElementTexture(2), nullptr);
             f.Settle();
             auto texture = f.textures->GetElementTexture(2);
             ASSERT_NE(texture, nullptr);
             // 12 differs from the helper's default of 8, so this proves that the texture came
             // from the file handed over.
             EXPECT_EQ(texture->width(), 12);
             EXPECT_EQ(texture->anisoLevel, 4);
             EXPECT_TRUE(texture->mipmaps());
         }},
        {"Soon records the path without loading; Immediate then loads without asking again",
         [](Fixture& f) {
             f.textures->SetElementNeededState(4, Soon);
             // Soon is enough to ask the host for a path; only Immediate goes on to load it.
             EXPECT_EQ(f.TakeRequests(), std::vector<int>{4});
             f.textures->ReceiveElementTexture(4, f.Image("p4.png"));
             EXPECT_EQ(f.element(4).imageFilePath, f.files / "p4.png");
             EXPECT_EQ(f.scene.images().pendingCount(), 0u);
             f.textures->SetElementNeededState(4, Immediate);
             // The change of state itself starts the load, with no frame needed: pending goes from
             // 0 to 1 within the call.
             EXPECT_EQ(f.scene.images().pendingCount(), 1u);
             EXPECT_TRUE(f.TakeRequests().empty());
             f.Settle();
             EXPECT_NE(f.textures->GetElementTexture(4), nullptr);
         }},
        {"a loaded element set to Soon loses its texture and is not asked for again",
         [](Fixture& f) {
             f.textures->SetElementNeededState(1, Immediate);
             f.textures->ReceiveElementTexture(1, f.Image("p1.png"));
             f.Settle();
             // The test holds its own pointer, so it can still ask `destroyed()` after the manager
             // has let the texture go. The pixels are freed by an explicit destroy, not by the
             // last pointer going away.
             auto texture = f.textures->GetElementTexture(1);
             ASSERT_NE(texture, nullptr);
             // Discards the original request, so that the empty lists below mean no second one was
             // made.
             f.TakeRequests();
             f.textures->SetElementNeededState(1, Soon);
             EXPECT_TRUE(texture->destroyed());
             EXPECT_EQ(f.textures->GetElementTexture(1), nullptr);
             // The flag has to drop together with the texture, or a later Immediate would take the
             // load as already started.
             EXPECT_FALSE(f.element(1).textureLoadInitiated);
             EXPECT_TRUE(f.TakeRequests().empty());
             EXPECT_EQ(f.resident(), 0u);
             // Immediate again loads the known path, still without asking.
             f.textures->SetElementNeededState(1, Immediate);
             f.Settle();
             EXPECT_NE(f.textures->GetElementTexture(1), nullptr);
             EXPECT_TRUE(f.TakeRequests().empty());
         }},
        {"a new path keeps the old texture on view until the new one has loaded",
         [](Fixture& f) {
             f.textures->SetElementNeededState(0, Immediate);
             f.textures->ReceiveElementTexture(0, f.Image("old.png", 8));
             f.Settle();
             auto old = f.textures->GetElementTexture(0);
             f.textures->ReceiveElementTexture(0, f.Image("new.png", 16));
             // The swap waits for the new image, so the page does not go blank while the file
             // decodes.
             EXPECT_EQ(f.textures->GetElementTexture(0), old);
             EXPECT_FALSE(old->destroyed());
             f.Settle();
             ASSERT_NE(f.textures->GetElementTexture(0), nullptr);
             EXPECT_EQ(f.textures->GetElementTexture(0)->width(), 16);
             EXPECT_TRUE(old->destroyed());
             // One texture, not two: the replaced one is freed when its successor is stored.
             EXPECT_EQ(f.resident(), 1u);
         }},
        {"the same path again while loading starts no second load",
         [](Fixture& f) {
             const std::string path = f.Image("p5.png");
             f.textures->SetElementNeededState(5, Immediate);
             f.textures->ReceiveElementTexture(5, path);
             f.textures->ReceiveElementTexture(5, path);
             // Restating the state is a second way into the load, besides receiving the path
             // again. Neither may queue another one.
             f.textures->SetElementNeededState(5, Immediate);
             EXPECT_EQ(f.scene.images().pendingCount(), 1u);
             f.Settle();
             EXPECT_EQ(f.resident(), 1u);
         }},
        {"two answers in quick succession: the newer file wins whichever decodes first",
         [](Fixture& f) {
             f.textures->SetElementNeededState(6, Immediate);
             f.textures->ReceiveElementTexture(6, f.Image("first.png", 8));
             f.textures->ReceiveElementTexture(6, f.Image("second.png", 24));
             f.Settle();
             ASSERT_NE(f.textures->GetElementTexture(6), nullptr);
             // The first file is 8 wide and the second 24, so the width tells which one won.
             EXPECT_EQ(f.textures->GetElementTexture(6)->width(), 24);
             EXPECT_EQ(f.resident(), 1u);
         }},
        {"an element that leaves Immediate while loading never gets the texture",
         [](Fixture& f) {
             f.textures->SetElementNeededState(7, Immediate);
             f.textures->ReceiveElementTexture(7, f.Image("p7.png"));
             // Runs before any frame, so the load is still outstanding when the element stops
             // needing it.
             f.textures->SetElementNeededState(7, Never);
             f.Settle();
             EXPECT_EQ(f.textures->GetElementTexture(7), nullptr);
             EXPECT_EQ(f.resident(), 0u);
         }},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        // A fresh scene for each row, so no element state, request or texture carries over. Eight
        // elements cover the highest index the rows use, 7.
        Fixture f;
        f.textures->SetNumberOfElements(8);
        r.run(f);
    }
}

// A state restated as it was still takes whatever step is left for the
// element: each row leaves one step undone, then restates the state.
TEST(TextureManager, RestatingAStateTakesTheStepStillLeft) {
    struct Row {
        const char* name;
        std::function<void(Fixture&)> run;
    } rows[] = {
        {"Soon asked before there was anyone to ask is asked once someone is",
         [](Fixture& f) {
             // With nobody to ask, setting the state changes the element but makes no request. The
             // same state is then restated with a requester in place, so the request cannot hang
             // on a change of state.
             f.textures->SetTextureRequester(nullptr);
             f.textures->SetElementNeededState(1, Soon);
             f.textures->SetTextureRequester(f.coordinator);
             f.textures->SetElementNeededState(1, Soon);
             EXPECT_EQ(f.TakeRequests(), std::vector<int>{1});
         }},
        {"Immediate asked before there was anyone to ask is asked once someone is",
         [](Fixture& f) {
             f.textures->SetTextureRequester(nullptr);
             f.textures->SetElementNeededState(1, Immediate);
             f.textures->SetTextureRequester(f.coordinator);
             f.textures->SetElementNeededState(1, Immediate);
             EXPECT_EQ(f.TakeRequests(), std::vector<int>{1});
         }},
        {"Immediate with a file known but not loaded loads it",
         [](Fixture& f) {
             f.textures->SetElementNeededState(2, Immediate);
             // Written straight into the element, because ReceiveElementTexture would start the
             // load by itself for an Immediate element. This leaves a known path with no load
             // begun.
             f.textures->EditElement(static_cast<int>(2)).imageFilePath = f.Image("p2.png", 12);
             f.textures->SetElementNeededState(2, Immediate);
             f.Settle();
             ASSERT_NE(f.textures->GetElementTexture(2), nullptr);
             EXPECT_EQ(f.textures->GetElementTexture(2)->width(), 12);
         }},
        {"Soon still holding a texture lets it go",
         [](Fixture& f) {
             f.textures->SetElementNeededState(3, Soon);
             auto texture = engine::Texture::Create(1, 1, {255, 255, 255, 255}, false);
             // Puts a texture where a Soon element would not normally have one, so that restating
             // Soon has something to free.
             f.textures->EditElement(static_cast<int>(3)).texture = texture;
             f.textures->SetElementNeededState(3, Soon);
             EXPECT_TRUE(texture->destroyed());
         }},
        {"Never with a load still running cancels it, whatever its flag says",
         [](Fixture& f) {
             f.textures->SetElementNeededState(4, Immediate);
             f.textures->ReceiveElementTexture(4, f.Image("p4.png"));
             for (bool initiated : {true, false}) {
                 // Sets the state behind the manager's back, so the call below restates Never
                 // while a load is running. Going through the setter would cancel the load as part
                 // of the change.
                 f.textures->EditElement(static_cast<int>(4)).neededState = Never;
                 f.textures->EditElement(static_cast<int>(4)).textureLoadInitiated = initiated;
                 // A weak pointer does not keep the request alive, so its expiry shows that the
                 // manager has given the load up. It is checked before the call too, as proof that
                 // there was a load to cancel.
                 const std::weak_ptr<engine::ImageRequest> load = f.element(4).load;
                 ASSERT_FALSE(load.expired());
                 f.textures->SetElementNeededState(4, Never);
                 EXPECT_TRUE(load.expired());
                 // Loading again, for the second pass.
                 f.textures->SetElementNeededState(4, Immediate);
             }
         }},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        Fixture f;
        f.textures->SetNumberOfElements(6);
        row.run(f);
    }
}

TEST(TextureManager, RefetchAsksAgainImmediateFirstAndKeepsTexturesOnView) {
    Fixture f;
    f.textures->SetNumberOfElements(4);
    // Set in the order 2, 0, 1, so the order 0, 1, 2 expected after the refetch is not simply the
    // order in which the elements were set.
    f.textures->SetElementNeededState(2, Soon);
    f.textures->SetElementNeededState(0, Immediate);
    f.textures->SetElementNeededState(1, Immediate);
    for (int i = 0; i < 3; ++i) f.textures->ReceiveElementTexture(i, f.Image("p" + std::to_string(i) + ".png", 8));
    f.Settle();
    // Kept to check both that a refetch leaves these textures on view and that they are freed once
    // replaced.
    auto t0 = f.textures->GetElementTexture(0), t1 = f.textures->GetElementTexture(1);
    ASSERT_NE(t0, nullptr);
    ASSERT_NE(t1, nullptr);
    f.TakeRequests();

    f.textures->RefetchTextures();
    // Each element that is Immediate or Soon is asked for again; element 3 was left at Never and
    // is not.
    EXPECT_EQ(f.TakeRequests(), (std::vector<int>{0, 1, 2}));
    EXPECT_EQ(f.textures->GetElementTexture(0), t0);
    EXPECT_EQ(f.textures->GetElementTexture(1), t1);
    EXPECT_EQ(f.textures->GetElementTexture(2), nullptr);
    // The old path survives the refetch, so the element still has a file to fall back on until the
    // host answers.
    EXPECT_EQ(f.element(0).imageFilePath, f.files / "p0.png");

    // The host answers with the same paths, now holding the new images.
    for (int i = 0; i < 3; ++i) f.textures->ReceiveElementTexture(i, f.Image("p" + std::to_string(i) + ".png", 20));
    // A path that is already loaded is normally not loaded again. After a refetch the same path
    // has to be read anew, which the width shows by going from 8 to 20.
    f.Settle();
    EXPECT_EQ(f.textures->GetElementTexture(0)->width(), 20);
    EXPECT_EQ(f.textures->GetElementTexture(1)->width(), 20);
    EXPECT_TRUE(t0->destroyed());
    // Element 2 is only Soon, so its new answer is recorded but not loaded, which leaves two
    // textures resident.
    EXPECT_EQ(f.textures->GetElementTexture(2), nullptr);
    EXPECT_EQ(f.resident(), 2u);
}

TEST(TextureManager, FailedLoadLogsOneLineAndIsNotRetriedUntilThePathChanges) {
    Fixture f;
    f.textures->SetNumberOfElements(2);
    f.textures->SetElementNeededState(0, Immediate);
    // Created after the set-up, so it captures only what is logged from here on.
    engine::LogCapture log;
    const std::string missing = f.files / "missing.jpeg";
    f.textures->ReceiveElementTexture(0, missing);
    f.Settle();
    std::vector<std::string> failures;
    // Keeps the lines that begin with this text, so that other log output cannot upset the count
    // of one.
    for (const std::string& line : log.lines())
        if (line.find("Could not load image") == 0) failures.push_back(line);
    ASSERT_EQ(failures.size(), 1u);
    EXPECT_EQ(failures[0], "Could not load image \"" + missing + "\": file not found");
    EXPECT_EQ(f.textures->GetElementTexture(0), nullptr);
    // The flag stays set after a failure. That is what separates a load that was tried from one
    // not yet begun, and keeps a state restated every frame from reading a missing file every
    // frame.
    EXPECT_TRUE(f.element(0).textureLoadInitiated);

    // Tries both ways into a load, the restated state and the repeated path. Neither queues one.
    f.textures->SetElementNeededState(0, Immediate);
    f.textures->ReceiveElementTexture(0, missing);
    EXPECT_EQ(f.scene.images().pendingCount(), 0u);

    // A different path clears the failure, and the element loads as usual.
    f.textures->ReceiveElementTexture(0, f.Image("good.png"));
    f.Settle();
    EXPECT_NE(f.textures->GetElementTexture(0), nullptr);
}

TEST(TextureManager, WithoutACoordinatorNothingIsCountedAsRequested) {
    Fixture f;
    f.textures->SetTextureRequester(nullptr);
    f.textures->SetNumberOfElements(1);
    f.textures->SetElementNeededState(0, Immediate);
    // Were this counted as requested, the element would not be asked for once a coordinator is
    // there, and its page would stay empty.
    EXPECT_FALSE(f.element(0).imageRequested);
    f.textures->SetTextureRequester(f.coordinator);
    f.textures->SetElementNeededState(0, Immediate);
    EXPECT_EQ(f.TakeRequests(), std::vector<int>{0});
}

TEST(TextureManager, AFailedRequestStillCountsAsMade) {
    Fixture f;
    f.textures->SetNumberOfElements(1);
    f.coordinator->hostBridge = nullptr;  // every call-out fails, logged by the coordinator
    engine::LogCapture log;
    f.textures->SetElementNeededState(0, Soon);
    EXPECT_TRUE(log.Contains("Exception calling out to Android"));
    // The attempt counts even though the call-out failed, so a broken bridge is not called again
    // on every restated state.
    EXPECT_TRUE(f.element(0).imageRequested);
    f.coordinator->hostBridge = &f.host;
    // The bridge works again and the state rises to Immediate, yet no request goes out.
    f.textures->SetElementNeededState(0, Immediate);
    EXPECT_TRUE(f.TakeRequests().empty());
    // Refetching is the way to ask again for an element whose request has been counted.
    f.textures->RefetchTextures();
    EXPECT_EQ(f.TakeRequests(), std::vector<int>{0});
}

// `calls` tells a chain that never completed (0) from one that completed once. The pointers let a
// test check a set after the manager has replaced it.
struct CoverResult {
    int calls = 0;
    TextureManager::TexturePtr front, spine, back;
};

// The handler refers to `result` and does not copy it, so the CoverResult must stay where it is
// for as long as the chain may still complete.
TextureManager::CoverTexturesCompletionHandler Record(CoverResult& result) {
    return [&result](TextureManager::TexturePtr f, TextureManager::TexturePtr s, TextureManager::TexturePtr b) {
        ++result.calls;
        result.front = f, result.spine = s, result.back = b;
    };
}

TEST(TextureManager, CoverChainLoadsOneAfterAnotherThenCompletes) {
    Fixture f;
    CoverResult done;
    // Three different widths, so a spine or back stored in the wrong field would show.
    f.textures->LoadBookCoverTextures(f.Image("front.png", 10), f.Image("spine.png", 2), f.Image("back.png", 11),
                                      Record(done));
    // Strictly one load at a time.
    for (int i = 0; i < 5000 && done.calls == 0; ++i) {
        EXPECT_LE(f.scene.images().pendingCount(), 1u);
        std::this_thread::sleep_for(std::chrono::microseconds(200));
        f.Frame();
    }
    ASSERT_EQ(done.calls, 1);
    // The handler receives the same textures that the fields hold, not copies.
    EXPECT_EQ(done.front, f.textures->frontTex);
    EXPECT_EQ(done.spine, f.textures->spineTex);
    EXPECT_EQ(done.back, f.textures->backTex);
    EXPECT_EQ(done.front->width(), 10);
    EXPECT_EQ(done.spine->width(), 2);
    EXPECT_EQ(done.back->width(), 11);
    EXPECT_EQ(done.back->anisoLevel, 4);
}

TEST(TextureManager, CoverChainWithAMissingSpineKeepsTheOldSpineAndBackAndNeverCompletes) {
    Fixture f;
    CoverResult first, second;
    // A complete first set, so the broken chain below has older textures to leave in place.
    f.textures->LoadBookCoverTextures(f.Image("f1.png"), f.Image("s1.png"), f.Image("b1.png"), Record(first));
    f.Settle();
    ASSERT_EQ(first.calls, 1);
    engine::LogCapture log;
    const std::string missing = f.files / "no-spine.png";
    f.textures->LoadBookCoverTextures(f.Image("f2.png", 30), missing, f.Image("b2.png"), Record(second));
    f.Settle();
    EXPECT_EQ(second.calls, 0);
    // The front had loaded before the spine failed, so its field already holds the new image while
    // the handler was never called.
    EXPECT_EQ(f.textures->frontTex->width(), 30);
    EXPECT_EQ(f.textures->spineTex, first.spine);
    // The back comes after the spine, so a chain that stops at the spine does not reach it: the
    // valid b2.png is not loaded.
    EXPECT_EQ(f.textures->backTex, first.back);
    EXPECT_TRUE(log.Contains("Could not load image \"" + missing + "\": file not found"));
    // The replaced front may still be on the cover: it is kept.
    EXPECT_FALSE(first.front->destroyed());
}

TEST(TextureManager, ReplacedCoverTexturesAreFreedOnceTheNewSetIsHandedOut) {
    Fixture f;
    CoverResult first, second;
    f.textures->LoadBookCoverTextures(f.Image("f1.png"), f.Image("s1.png"), f.Image("b1.png"), Record(first));
    f.Settle();
    f.textures->LoadBookCoverTextures(f.Image("f2.png"), f.Image("s2.png"), f.Image("b2.png"), Record(second));
    f.Settle();
    ASSERT_EQ(second.calls, 1);
    // The first set was handed out by its handler, so it could not be freed while the second was
    // still loading. It goes once the second handler has been given its replacement.
    EXPECT_TRUE(first.front->destroyed());
    EXPECT_TRUE(first.spine->destroyed());
    EXPECT_TRUE(first.back->destroyed());
    EXPECT_FALSE(second.front->destroyed());
    EXPECT_EQ(f.resident(), 3u);
}

TEST(TextureManager, ChainsThatStopFreeWhatTheyReplacedOnceNothingCanShowIt) {
    // One complete set on the cover, then configurations whose spine file is
    // missing: each loads a new front and stops.
    Fixture f;
    CoverResult first, broken;
    f.textures->LoadBookCoverTextures(f.Image("f1.png"), f.Image("s1.png"), f.Image("b1.png"), Record(first));
    f.Settle();
    ASSERT_EQ(first.calls, 1);
    engine::LogCapture quiet;
    std::vector<TextureManager::TexturePtr> fronts;
    for (int i = 0; i < 10; ++i) {
        const std::string n = std::to_string(i);
        // Each round has its own front file, so a new front replaces the last one; the missing
        // spine then ends the chain before the handler runs.
        f.textures->LoadBookCoverTextures(f.Image("f" + n + "x.png"), f.files / "missing.png", f.Image("b.png"),
                                          Record(broken));
        f.Settle();
        // Holds a pointer to every stored front, so each can be asked later whether it was freed.
        fronts.push_back(f.textures->frontTex);
    }
    ASSERT_EQ(broken.calls, 0);
    // The cover still shows the complete set, the fields hold the newest
    // front: four textures, however many chains stopped.
    EXPECT_FALSE(first.front->destroyed());
    EXPECT_FALSE(fronts.back()->destroyed());
    // Covers fronts 0 to 8 and leaves out the newest, which must still be alive.
    for (size_t i = 0; i + 1 < fronts.size(); ++i) EXPECT_TRUE(fronts[i]->destroyed()) << i;
    EXPECT_EQ(f.resident(), 4u);
}

TEST(TextureManager, ResidencyIsBoundedByTheImmediateElements) {
    // A product paging through all its elements: three Immediate on view,
    // a Soon neighbour on each side, the rest Never, restated every frame
    // as the books do, with the host answering each request at once.
    for (int count : {40, 400}) {
        SCOPED_TRACE(count);
        Fixture f;
        const std::string path = f.Image("page.png", 16);
        f.textures->SetNumberOfElements(count);
        // 16 x 4 pixels at 4 bytes are 256 bytes; a third more for the mip levels gives 341 after
        // integer division. Three textures may therefore take up to 1023 bytes.
        const size_t oneTexture = 16u * 4u * 4u * 4u / 3u;  // with its mip chain
        size_t peakCount = 0, peakBytes = 0;
        const size_t bytesBefore = engine::Texture::ResidentBytes();
        // The window moves by two, so neighbouring positions share one element: 0 to 2 is followed
        // by 2 to 4. With 40 elements the last position starts at 36.
        for (int first = 0; first + 3 <= count; first += 2) {
            for (int i = 0; i < count; ++i) {
                const bool onView = i >= first && i < first + 3;
                const bool near = i == first - 1 || i == first + 3;
                // With `first` at 2, elements 2, 3 and 4 are Immediate, 1 and 5 are Soon and the
                // rest Never. Restating all of them each frame is what frees the pages that were
                // left behind.
                f.textures->SetElementNeededState(i, onView ? Immediate : near ? Soon : Never);
            }
            // Answers only what was asked. Element 3 is asked for and answered while Soon at the
            // first position, then loads from the known path when it comes on view.
            for (int i : f.TakeRequests()) f.textures->ReceiveElementTexture(i, path);
            f.Frame();
            peakCount = std::max(peakCount, f.resident());
            peakBytes = std::max(peakBytes, engine::Texture::ResidentBytes() - bytesBefore);
        }
        // Paging may outrun the decodes, so the loads of the last position are given time to land
        // before the final count.
        f.Settle();
        peakCount = std::max(peakCount, f.resident());
        EXPECT_LE(peakCount, 3u);
        EXPECT_LE(peakBytes, 3u * oneTexture);
        // Guards against an empty pass: the upper limits would also hold if nothing had loaded at
        // all.
        EXPECT_GT(peakCount, 0u);
    }
}

TEST(TextureManager, ABurstFasterThanTheDecodersQueuesOnlyWhatIsOnViewAndTheNewestWins) {
    // The host renames every page on view and sends a new cover set in every
    // frame, with frames far shorter than one decode: each superseded load
    // must be cancelled before it is decoded, so the loads waiting stay at
    // one per Immediate element plus one cover image (and the decodes the
    // two workers have in hand), and each element and the cover end with
    // the newest file. A superseded cover chain never completes.
    Fixture f;
    // Elements 10 to 15 are on view. There are more files than elements on view, so in any one
    // frame the six get six different files.
    constexpr int kOnView = 6, kFrames = 40, kFiles = 8;
    f.textures->SetNumberOfElements(30);
    for (int i = 0; i < kOnView; ++i) f.textures->SetElementNeededState(10 + i, Immediate);
    for (int i = 16; i < 30; ++i) f.textures->SetElementNeededState(i, i < 20 ? Soon : Never);
    // Large enough that one decode outlasts the whole burst's frames.
    std::vector<std::string> files;
    for (int k = 0; k < kFiles; ++k) {
        const std::string path = f.files / ("big" + std::to_string(k) + ".jpeg");
        // The widths run from 1000 to 1007, so each texture can be traced back to its file.
        testimages::WriteFile(path, testimages::EncodeJpeg(1000 + k, 600, [k](int x, int y) {
            return Rgba{static_cast<std::uint8_t>(x * 7 + k), static_cast<std::uint8_t>(y * 3), 90, 255};
        }));
        files.push_back(path);
    }
    // Sized once at the start, because the handlers keep references to its items; growing the
    // vector during the burst would move them.
    std::vector<CoverResult> chains(kFrames);
    size_t peakPending = 0, peakResident = 0;
    for (int frame = 0; frame < kFrames; ++frame) {
        // The file index moves on with each frame, so every call brings a path other than the
        // element's current one and supersedes the load before it.
        for (int i = 0; i < kOnView; ++i)
            f.textures->ReceiveElementTexture(10 + i, files[static_cast<size_t>(frame + i) % kFiles]);
        f.textures->ReceiveElementTexture(17, files[static_cast<size_t>(frame) % kFiles]);  // Soon: no load
        const auto cover = [&](int k) { return files[static_cast<size_t>(frame + k) % kFiles]; };
        f.textures->LoadBookCoverTextures(cover(0), cover(1), cover(2), Record(chains[static_cast<size_t>(frame)]));
        // Taken after this frame's requests and before the frame runs, when the queue has had no
        // frame to drain in.
        peakPending = std::max(peakPending, f.scene.images().pendingCount());
        f.Frame();
        peakResident = std::max(peakResident, f.resident());
    }
    // Six elements, one cover image and two decodes in hand allow 9 pending. If superseded loads
    // stayed queued, 40 frames would go far beyond that.
    EXPECT_LE(peakPending, static_cast<size_t>(kOnView + 1 + 2));
    // On view, the three cover fields and the last set handed out.
    EXPECT_LE(peakResident, static_cast<size_t>(kOnView + 3 + 3));
    f.Settle();
    for (int i = 0; i < kOnView; ++i) {
        const auto texture = f.textures->GetElementTexture(10 + i);
        ASSERT_NE(texture, nullptr) << i;
        // The last frame is 39, so element 10 ends with file 39 % 8 = 7, width 1007, and element
        // 11 with file 40 % 8 = 0, width 1000.
        EXPECT_EQ(texture->width(), 1000 + (kFrames - 1 + i) % kFiles) << i;
    }
    EXPECT_EQ(f.textures->GetElementTexture(17), nullptr);
    // Every chain but the last was superseded, so only the final handler may have run.
    for (int frame = 0; frame + 1 < kFrames; ++frame) EXPECT_EQ(chains[static_cast<size_t>(frame)].calls, 0) << frame;
    const CoverResult& last = chains.back();
    ASSERT_EQ(last.calls, 1);
    EXPECT_EQ(last.front, f.textures->frontTex);
    // The back uses offset 2: (39 + 2) % 8 = 1, so a width of 1001.
    EXPECT_EQ(last.back->width(), 1000 + (kFrames - 1 + 2) % kFiles);
    EXPECT_EQ(f.resident(), static_cast<size_t>(kOnView + 3));
}

TEST(TextureManager, ChainsSupersededOneAfterAnotherHoldOnlyTheNewestFront) {
    // Each chain is superseded just after its front has landed: none of them
    // completes, and the fronts they stored go as soon as a newer one
    // replaces them, since no cover was ever handed them.
    Fixture f;
    const std::string spine = f.Image("spine.png"), back = f.Image("back.png");
    // One array entry per chain, so a late completion of a superseded chain would show in its own
    // count.
    CoverResult superseded[6], last;
    for (int k = 0; k < 6; ++k) {
        f.textures->LoadBookCoverTextures(f.Image("f" + std::to_string(k) + ".png", 10 + k), spine, back,
                                          Record(superseded[k]));
        // Front widths run from 10 to 15, so this is true only for the current chain's front. The
        // null check covers the time before the first front arrives.
        const auto landed = [&] { return f.textures->frontTex && f.textures->frontTex->width() == 10 + k; };
        // Settle would run the chain to its end. This loop stops as soon as the front is stored,
        // so the next round supersedes a chain that is only part-way through.
        for (int i = 0; i < 5000 && !landed(); ++i) {
            std::this_thread::sleep_for(std::chrono::microseconds(200));
            f.Frame();
        }
        ASSERT_TRUE(landed()) << k;
        // Only the newest front is resident: the previous one has gone, and no spine has been
        // stored yet.
        EXPECT_EQ(f.resident(), 1u) << k;
    }
    f.textures->LoadBookCoverTextures(f.Image("final.png", 40), spine, back, Record(last));
    f.Settle();
    for (const CoverResult& r : superseded) EXPECT_EQ(r.calls, 0);
    ASSERT_EQ(last.calls, 1);
    EXPECT_EQ(last.front->width(), 40);
    // The final front, spine and back; nothing is left of the six chains before them.
    EXPECT_EQ(f.resident(), 3u);
}

TEST(TextureManager, DestroyingTheManagerFreesEverythingItHolds) {
    size_t before = engine::Texture::ResidentCount();
    {
        Fixture f;
        // The level from before the fixture's own objects existed, which is what the count must
        // return to after the block.
        before = f.residentBefore;
        f.textures->SetNumberOfElements(2);
        f.textures->SetElementNeededState(0, Immediate);
        f.textures->ReceiveElementTexture(0, f.Image("p.png"));
        CoverResult done;
        f.textures->LoadBookCoverTextures(f.Image("f.png"), f.Image("s.png"), f.Image("b.png"), Record(done));
        f.Settle();
        // One element texture and three cover textures.
        EXPECT_EQ(f.resident(), 4u);
        // A load still in flight when the scene goes.
        f.textures->SetElementNeededState(1, Immediate);
        f.textures->ReceiveElementTexture(1, f.Image("late.png"));
    }
    // The block's end has destroyed the fixture and its scene. The count is back to the start only
    // if the four textures were freed and the unfinished load left none behind.
    EXPECT_EQ(engine::Texture::ResidentCount(), before);
}

}  // namespace

namespace {

// What a GPU backend does on upload: the pixels go, the texture stays.
void Upload(const TextureManager::TexturePtr& texture) { texture->ReleasePixels(); }

TEST(TextureManager, ReloadPutsUploadedImagesBackIntoTheSameTexturesWithoutAskingTheHost) {
    Fixture f;
    f.textures->SetNumberOfElements(3);
    for (int i : {0, 1}) f.textures->SetElementNeededState(i, Immediate);
    f.textures->ReceiveElementTexture(0, f.Image("p0.png", 6));
    f.textures->ReceiveElementTexture(1, f.Image("p1.png", 7));
    CoverResult cover;
    f.textures->LoadBookCoverTextures(f.Image("front.png", 10), f.Image("spine.png", 2), f.Image("back.png", 11),
                                      Record(cover));
    f.Settle();
    ASSERT_EQ(cover.calls, 1);
    // The same order as `widths` below, so index 1 is element 1 and index 2 the front cover. The
    // pointers are kept to show that the reload fills these very objects.
    const TextureManager::TexturePtr shown[] = {f.element(0).texture, f.element(1).texture, f.textures->frontTex,
                                                f.textures->spineTex, f.textures->backTex};
    const int widths[] = {6, 7, 10, 2, 11};
    // Empties the pixel stores first, so any pixels found after the reload must have been read
    // from the files again.
    for (const auto& t : shown) Upload(t);
    // The files change size meanwhile: the texture takes what the file holds now.
    f.Image("p1.png", 5);
    f.TakeRequests();
    // Five textures at this point, two elements and three covers; the reload must not add to them.
    const size_t resident = f.resident();

    f.textures->ReloadTextures();
    f.Settle();
    for (int k = 0; k < 5; ++k) {
        // Only p1.png was rewritten, from 7 pixels wide to 5; the other files still have their
        // first width.
        const int width = k == 1 ? 5 : widths[k];
        // Width times 4 rows times 4 bytes: element 1 now holds 5 x 4 x 4 = 80 bytes.
        EXPECT_EQ(shown[k]->pixels().size(), static_cast<size_t>(width) * 4 * 4) << "texture " << k;
        EXPECT_EQ(shown[k]->width(), width) << "texture " << k;
    }
    // The same pointer as before, so whatever already shows this texture gets the restored image
    // without being told.
    EXPECT_EQ(f.element(0).texture, shown[0]);
    EXPECT_EQ(f.textures->frontTex, shown[2]);
    EXPECT_EQ(cover.calls, 1) << "the cover keeps the textures it has";
    EXPECT_TRUE(f.TakeRequests().empty());
    EXPECT_EQ(f.resident(), resident) << "the decoded copies are not kept";

    // A texture freed while its reload runs stays freed.
    Upload(shown[0]);
    f.textures->ReloadTextures();
    // Frees the texture after its reload has been started and before a frame can deliver the
    // result.
    f.textures->SetElementNeededState(0, Never);
    f.Settle();
    EXPECT_TRUE(shown[0]->destroyed());
    // The pixels were released again just before the reload, so finding none shows that the late
    // result was not written into the freed texture.
    EXPECT_TRUE(shown[0]->pixels().empty());
    EXPECT_EQ(f.resident(), resident - 1);
}

}  // namespace
