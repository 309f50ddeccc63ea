// The player's look, headless: camera switch, the knife and glove on the hands,
// cape and effect on own and remote bodies.
#include <gtest/gtest.h>

#include <cmath>
#include <set>
#include <tuple>

#include "../support/PrefFixture.h"
#include "engine/core/Runtime.h"
#include "engine/core/Scene.h"
#include "engine/core/Transform.h"
#include "engine/physics/Collider.h"
#include "engine/render/Renderer.h"
#include "game/demos/DemoPlayer.h"
#include "game/economy/InventoryHelpers.h"
#include "game/online/NetworkPlayer.h"
#include "game/presentation/GameCamera.h"
#include "game/presentation/ItemModels.h"
#include "game/presentation/KnifePictureSheet.h"
#include "game/presentation/RaceAnimation.h"
#include "game/presentation/RemoteLook.h"
#include "game/presentation/SpinnerMount.h"
#include "game/presentation/Viewmodel.h"

using namespace game;
namespace r = engine::render;

class PresentationTest : public PrefTest {
 protected:
  // A fatal failure in SetUp makes gtest skip the test body, so the ASSERT before c is assigned
  // lets every test here use c without a null check. The fixture only borrows that pointer.
  void SetUp() override {
    PrefTest::SetUp();
    engine::Runtime::Get().Reset();
    // Dropping the catalogue before RuntimeInit means each test starts from a newly initialised
    // one instead of whatever an earlier test left behind.
    InventoryHelpers::SetItemBilgi(nullptr);
    InventoryHelpers::RuntimeInit();
    ASSERT_TRUE(InventoryHelpers::itemBilgi());
    c = InventoryHelpers::itemBilgi();
  }
  void TearDown() override {
    // The reverse of SetUp: the scene objects go first, while the preferences that PrefTest
    // provides are still in place.
    engine::Runtime::Get().Reset();
    PrefTest::TearDown();
  }
  // One frame is 0.02 s, so 50 frames make a second. The frame counts in the tests below are times
  // in this unit: Frames(20) is 0.4 s and Frames(100) is 2 s.
  static void Frames(int n) {
    for (int k = 0; k < n; ++k) engine::Runtime::Get().Frame(0.02f);
  }
  // A player body with a first-person camera and the presentation on it.
  CameraManager* MakePlayer() {
    auto* player = engine::GameObject::Create("Player");
    auto* cam = engine::GameObject::Create("MainCamera", player->transform());
    cam->AddComponent<r::Camera>();
    auto* cm = AddPlayerPresentation(player, cam);
    // Tests read the components straight after this call, so they are stepped here first.
    Frames(2);
    return cm;
  }
  // Materials are shared pointers, so the comparisons in the tests ask for the same object, not
  // for an equal look: RenderMaterial has to return one object per catalogue entry. at() throws
  // when a model has fewer slots than expected, so a missing slot fails the test instead of
  // reading past the end.
  static const std::shared_ptr<r::Material>& Slot(engine::GameObject* g, size_t i) {
    return g->GetComponent<r::MeshRenderer>()->materials.at(i);
  }
  const ItemBilgi* c = nullptr;
};

TEST_F(PresentationTest, CameraSwitchShowsHandsOrBody) {
  auto* cm = MakePlayer();
  EXPECT_EQ(CameraManager::activeMode, CameraMode::Fps);
  EXPECT_TRUE(cm->fpsCamera.get()->enabled());
  EXPECT_TRUE(cm->go_fpseller.get()->activeSelf());
  EXPECT_FALSE(cm->tpsCameraObject.get()->activeSelf());
  EXPECT_FALSE(cm->tpsModel.get()->activeSelf());
  // The first-person camera is switched as a component and the rest as whole objects, which is why
  // the checks mix enabled() with activeSelf(). Exactly one side may be on after each toggle, and
  // a second toggle has to restore the first state.
  cm->toggleCameraMode();
  EXPECT_EQ(CameraManager::activeMode, CameraMode::Tps);
  EXPECT_FALSE(cm->fpsCamera.get()->enabled());
  EXPECT_FALSE(cm->go_fpseller.get()->activeSelf());
  EXPECT_FALSE(cm->go_fpsbicak.get()->activeSelf());
  EXPECT_TRUE(cm->tpsCameraObject.get()->activeSelf());
  EXPECT_TRUE(cm->tpsModel.get()->activeSelf());
  cm->toggleCameraMode();
  EXPECT_EQ(CameraManager::activeMode, CameraMode::Fps);
  EXPECT_TRUE(cm->fpsCamera.get()->enabled());
}

TEST_F(PresentationTest, HandsShowTheEquippedKnifeWithItsMaterialsAndTheDemoCanOverrideIt) {
  InventoryHelpers::SetaktifBicak(33);  // a spinner
  MakePlayer();
  auto* kc = KnifeController::i();
  ASSERT_TRUE(kc);
  int changedTo = -1;
  // The subscription comes before Yenile so that the event raised by the refresh is caught.
  // Starting changedTo at -1 makes a missing event show up as a wrong model.
  auto sub = KnifeController::OnKnifeChanged.Subscribe([&](int m) { changedTo = m; });
  kc->Yenile();
  const int spinnerModel = c->ModelIdGetir("Spinner");
  EXPECT_EQ(changedTo, spinnerModel);
  auto* shown = kc->rendBicak.get();
  ASSERT_TRUE(shown);
  EXPECT_EQ(shown->name, "spinner");
  // The slot order depends on the model. A spinner takes Materials, MaterialsSap,
  // MaterialsSpinnerEk in slots 0, 1, 2, while the plain knife checked further down has
  // MaterialsSap in slot 0 and Materials in slot 1.
  EXPECT_EQ(Slot(shown, 0), RenderMaterial(c->Materials[33]));
  EXPECT_EQ(Slot(shown, 1), RenderMaterial(c->MaterialsSap[33]));
  EXPECT_EQ(Slot(shown, 2), RenderMaterial(c->MaterialsSpinnerEk[33]));
  // All models stay loaded under the hands and only the shown one is active. Counting them catches
  // an old model left on, which a look at rendBicak alone would miss.
  int active = 0;
  for (auto& m : kc->Modeller) active += m.get()->activeSelf();
  EXPECT_EQ(active, 1);
  // A demo shows the recorded knife and glove.
  kc->ShowKnife(7);
  EXPECT_EQ(kc->knifeShown(), 7);
  auto* k7 = kc->rendBicak.get();
  EXPECT_EQ(k7->name, KnifeModelObjectName(c->IsimlerBase[7]));
  // rfind with position 0 is a "starts with" test. A butterfly knife spreads its materials over
  // nested objects, one slot each, so the two-slot check would not fit it; the next test covers
  // that layout.
  if (k7->name.rfind("butterfly", 0) != 0) {
    EXPECT_EQ(Slot(k7, 0), RenderMaterial(c->MaterialsSap[7]));
    EXPECT_EQ(Slot(k7, 1), RenderMaterial(c->Materials[7]));
  }
  kc->ShowGlove(5);
  // A glove takes two lookups: id 5 gives a path in MaterialPathEldivenler, and the path gives the
  // material. Both hands must then carry it.
  const ItemMaterial* g5 = c->GloveMaterial(c->MaterialPathEldivenler[5]);
  for (auto& h : kc->PlayerMeshRenderer) EXPECT_EQ(Slot(h.get(), 0), RenderMaterial(*g5));
  // A negative id ends the override, so the knife equipped at the start of the test, 33, has to
  // come back.
  kc->ShowKnife(-1);
  EXPECT_EQ(kc->knifeShown(), 33) << "back to the equipped knife";
}

TEST_F(PresentationTest, ButterflyModelsTakeHandleBladeHandleDownTheirHierarchy) {
  int butterfly = -1;
  // The condition on butterfly ends the loop at the first match, and the ASSERT below stops a
  // failed search before -1 is cast to size_t and used as an index.
  for (size_t i = 0; i < c->IsimlerBase.size() && butterfly < 0; ++i)
    if (c->IsimlerBase[i] == "Butterfly") butterfly = int(i);
  ASSERT_GE(butterfly, 0);
  auto* parent = engine::GameObject::Create("models");
  auto models = BuildKnifeModels(*c, parent->transform());
  // Two numberings meet here: the built models are indexed by model id, the material tables by
  // knife id. ModelIdGetir turns the knife's base name into the model id.
  auto* b = models[size_t(c->ModelIdGetir("Butterfly"))];
  ApplyKnifeMaterials(b, *c, butterfly);
  auto* child = b->transform()->GetChild(0)->gameObject();
  auto* grandchild = child->transform()->GetChild(0)->gameObject();
  EXPECT_EQ(Slot(b, 0), RenderMaterial(c->MaterialsSap[size_t(butterfly)]));
  EXPECT_EQ(Slot(child, 0), RenderMaterial(c->Materials[size_t(butterfly)]));
  EXPECT_EQ(Slot(grandchild, 0), RenderMaterial(c->MaterialsSap[size_t(butterfly)]));
}

TEST_F(PresentationTest, CapeAndEffectFollowTheEquippedItems) {
  const int capes = int(c->MaterialsCape.size());
  struct Case {
    int cape, effect;
    bool capeShown;
    int material;
  };
  // The cape id wraps at the table size and a remainder of 0 means no cape. With a table of 10, id
  // 10 would give 0 and stay hidden, and id 12 would show cape 2. The material field counts only
  // in the rows where a cape is shown.
  const Case cases[] = {{0, 0, false, 0}, {5, 3, true, 5}, {capes, 1, false, 0}, {capes + 2, 0, true, 2}};
  for (const Case& k : cases) {
    // Each row needs a new player, because the previous one still wears the previous row's items.
    engine::Runtime::Get().Reset();
    InventoryHelpers::SetaktifCape(k.cape);
    InventoryHelpers::SetaktifPlayerEffect(k.effect);
    auto* cm = MakePlayer();
    auto* tc = cm->tpsModel.get()->GetComponent<TpsCape>();
    tc->Apply();
    auto* cape = tc->cape.get();
    EXPECT_EQ(cape->activeSelf(), k.capeShown) << k.cape;
    if (k.capeShown) {
      EXPECT_EQ(Slot(cape->transform()->GetChild(0)->gameObject(), 0), RenderMaterial(c->MaterialsCape[size_t(k.material)]));
    }
    int i = 0;
    // Effect n is child n - 1, so effect 3 lights the third child and no other. With effect 0 the
    // && stops early, i is never advanced, and each child is expected to be off.
    for (auto* fx : tc->playerEffectParent.get()->transform()->children())
      EXPECT_EQ(fx->gameObject()->activeSelf(), k.effect != 0 && i++ == k.effect - 1) << k.effect;
  }
}

TEST_F(PresentationTest, RemotePlayersWearTheirCapeAndEffectAndAnimate) {
  auto* np = CreateRemotePlayer(engine::Vec3(0), engine::Quat(1, 0, 0, 0));
  Frames(1);
  EXPECT_FALSE(np->goCape.get()->activeSelf());
  // Remote items arrive as text. Cape "7" is entry 7 of the cape table, while effect "2" is child
  // 1, as on the player's own body.
  np->CapeAyarla("7");
  np->PlayerEffectAyarla("2");
  Frames(1);
  ASSERT_TRUE(np->goCape.get()->activeSelf());
  EXPECT_EQ(Slot(np->goCape.get()->transform()->GetChild(0)->gameObject(), 0), RenderMaterial(c->MaterialsCape[7]));
  auto* fx = np->goPlayerEffect.get()->transform();
  EXPECT_TRUE(fx->GetChild(1)->gameObject()->activeSelf());
  EXPECT_FALSE(fx->GetChild(0)->gameObject()->activeSelf());
  // Effect 0 means none and needs no object, hence one child fewer than the table has entries.
  EXPECT_EQ(fx->childCount(), c->PlayerEffectMaterials.size() - 1);
  // Network positions reach the body's animation (no ground here: jumping).
  EnableRemotePlayerLook();
  // The hook is called by hand in place of a network message. It only records the movement; the
  // frame after it lets the animator take it up.
  NetworkPlayer::MpGroundCheck(*np, {engine::Vec3(1, 0, 0), engine::Vec3(1, 0, 0), engine::Quat(1, 0, 0, 0), false});
  Frames(1);
  auto* a = np->playerModel.get()->GetComponent<engine::anim::Animator>();
  EXPECT_TRUE(a->GetBool("isJumping"));
  EXPECT_FALSE(a->GetBool("isRunning"));
  // The hook is static and would outlive this test's scene, so it is emptied for the tests that
  // follow.
  NetworkPlayer::MpGroundCheck = {};
}

TEST_F(PresentationTest, GhostModelsWearTheGhostMaterialWhileThePlayerIsInside) {
  auto* zone = engine::GameObject::Create("ghostZone");
  auto* model = engine::GameObject::Create("ghostModel");
  auto* mr = model->AddComponent<r::MeshRenderer>(r::Mesh::Box(), nullptr);
  auto* vfx = zone->AddComponent<GhostVfx>();
  vfx->models = {mr};
  vfx->pbrMat = r::Material::Colored({1, 1, 1, 1}, "pbr");
  vfx->ghostMat = r::Material::Colored({0.5f, 0.8f, 1, 0.4f}, "ghost");
  Frames(1);
  EXPECT_EQ(mr->material(), vfx->pbrMat);
  auto* player = engine::GameObject::Create("Player");
  player->tag = "Player";
  auto* body = player->AddComponent<engine::BoxCollider>();
  auto* other = engine::GameObject::Create("Other")->AddComponent<engine::BoxCollider>();
  // The trigger handlers are called directly, so no physics step or overlapping shapes are needed.
  // What tells the two colliders apart is the "Player" tag on the owning object.
  vfx->OnTriggerEnter(*other);
  EXPECT_EQ(mr->material(), vfx->pbrMat) << "only the player counts";
  vfx->OnTriggerEnter(*body);
  EXPECT_EQ(mr->material(), vfx->ghostMat);
  vfx->OnTriggerExit(*body);
  EXPECT_EQ(mr->material(), vfx->pbrMat);
}

TEST_F(PresentationTest, EveryRaceAnimationOfTheCatalogueHasItsOwnSeamlessClip) {
  std::set<const RaceClip*> seen;
  for (const auto& name : c->RaceAnimAnimators) {
    const RaceClip* clip = FindRaceClip(name);
    ASSERT_TRUE(clip) << name;
    // insert reports false for a pointer that is already in the set, so two names that resolve to
    // the same clip fail here.
    EXPECT_TRUE(seen.insert(clip).second) << name << " shares a clip";
    const float length = clip->keys.back().time;
    // The second sample is taken 0.0001 s before the last key, so it shows the pose just before
    // the loop and cannot wrap round to the start and compare it with itself.
    const RacePose a = SampleRaceClip(*clip, 0), b = SampleRaceClip(*clip, length - 1e-4f);
    for (auto [x, y] : {std::pair{a.armL, b.armL}, {a.armR, b.armR}, {a.torso, b.torso}, {a.legL, b.legL},
                        {a.offset, b.offset}})
      EXPECT_LT(engine::math::Magnitude(x - y), 0.05f) << name << " jumps where it loops";
    // Turns are compared modulo a full circle, since a clip may end some whole turns away from its
    // start: 0 against 360 gives -360, whose remainder is 0.
    for (int k = 0; k < 3; ++k) EXPECT_NEAR(std::fmod(a.turn[k] - b.turn[k], 360.0f), 0, 0.05f) << name;
  }
}

TEST_F(PresentationTest, RaceAnimationPosesTheBodyAboutItsMiddleAndComesBackToRest) {
  auto* stage = engine::GameObject::Create("stage");
  BodyParts body = BuildBody(stage->transform(), c);
  // The body rests away from the origin and turned half round, so an animation that wrote absolute
  // values instead of building on the rest pose would fail the checks below.
  body.root->transform()->SetLocalPosition(engine::Vec3(2, 1, 0));
  body.root->transform()->SetLocalRotation(engine::math::Euler(0, 180, 0));
  auto* anim = body.root->AddComponent<RaceAnimPlayer>();
  anim->Bind(body);
  anim->SetRaceAnimation("race_backflip");
  auto* t = body.root->transform();
  // Setting the time and calling Apply gives one exact pose without stepping frames.
  anim->time = 0.9f;  // near the top of the flip
  anim->Apply();
  EXPECT_LT((t->rotation() * engine::Vec3(0, 1, 0)).y, 0) << "upside down at the top";
  // At rest the body's middle is at height 1 + 0.95 = 1.95, and it has to be above 2.45 here. A
  // flip about the feet would swing it down to about 1 - 0.95 = 0.05 plus the lift.
  const engine::Vec3 middle = t->TransformPoint(engine::Vec3(0, 0.95f, 0));
  EXPECT_NEAR(middle.x, 2, 0.01f);
  EXPECT_GT(middle.y, 1 + 0.95f + 0.5f) << "lifted, turning about its middle";
  anim->time = 2.1f;
  anim->Apply();
  EXPECT_LT(engine::math::Magnitude(t->localPosition() - engine::Vec3(2, 1, 0)), 0.01f);
  EXPECT_GT((t->rotation() * engine::Vec3(0, 1, 0)).y, 0.99f);
  // An unknown name falls back to the plain finish instead of leaving the previous clip running.
  anim->SetRaceAnimation("race_no_such_thing");
  EXPECT_EQ(anim->clipName(), "race_plain_finish");
  EXPECT_FALSE(anim->burst()) << "no confetti for a plain finish";
  // Confetti goes up at the top of the jump, on the body's layer, and comes down.
  body.root->layer = 30;
  // The layer is set before the animation is chosen, because the confetti pieces take it over from
  // the body.
  anim->SetRaceAnimation("race_confetti_burst");
  ASSERT_TRUE(anim->burst());
  Frames(20);  // 0.4 s
  EXPECT_FALSE(anim->burst()->flying());
  // The times add up from the start of the clip: nothing at 0.4 s, flying at 0.6 s, and down again
  // after 75 more frames, at 2.1 s.
  Frames(10);
  ASSERT_TRUE(anim->burst()->flying());
  EXPECT_EQ(anim->burst()->pieces(), 28);
  EXPECT_EQ(anim->burst()->transform()->GetChild(0)->gameObject()->layer, 30);
  Frames(75);
  EXPECT_FALSE(anim->burst()->flying());
}

// The demo view's hands: the demo's knife and glove (not the viewer's, whose own
// hands stay as they are), item 0 for ids outside the tables, the model's trigger
// fired again (the draw) when the viewmodel is switched on, and "randomanim"
// drawn from 0 to 99 every 2 s.
TEST_F(PresentationTest, DemoViewmodelWearsTheDemosKnifeAndGloveAndKeepsItsOwnIdle) {
  InventoryHelpers::SetaktifBicak(33);
  MakePlayer();
  auto* own = KnifeController::i();
  ASSERT_TRUE(own);
  auto* viewmodel = engine::GameObject::Create("DemoViewmodel");
  auto* dk = viewmodel->AddComponent<DemoKnifeController>();
  // The demo controller is added before the viewmodel is dressed. The returned KnifeController is
  // marked as a demo view, so it must not replace the static instance that the player's hands
  // hold.
  auto* kc = DressDemoViewmodel(viewmodel);
  ASSERT_TRUE(kc && kc->demoView());
  EXPECT_EQ(KnifeController::i(), own) << "the player's hands stay the instance";
  // Demo and own hands raise separate events. Counting the own event proves that a demo knife
  // change does not reach listeners of the player's hands.
  int ownChanged = 0, demoModel = -2;
  auto s1 = KnifeController::OnKnifeChanged.Subscribe([&](int) { ++ownChanged; });
  auto s2 = DemoKnifeController::OnDemoKnifeChanged.Subscribe([&](int m) { demoModel = m; });
  Frames(2);
  dk->SetKnifeSkin(7);
  dk->SetGloveSkin(5);
  EXPECT_EQ(kc->knifeShown(), 7);
  EXPECT_EQ(demoModel, c->ModelIdGetir(c->IsimlerBase[7]));
  // The trigger is named after the model, not the knife: IsimlerBaseTekil is indexed by model id,
  // IsimlerBase in the line above by knife id.
  EXPECT_EQ(dk->animTrigger, KnifeModelObjectName(c->IsimlerBaseTekil[size_t(demoModel)]));
  EXPECT_EQ(ownChanged, 0);
  EXPECT_EQ(own->knifeShown(), 33);
  const ItemMaterial* g5 = c->GloveMaterial(c->MaterialPathEldivenler[5]);
  for (auto& h : kc->PlayerMeshRenderer) EXPECT_EQ(Slot(h.get(), 0), RenderMaterial(*g5));
  for (int id : {-1, int(c->IsimlerBase.size()) + 5}) {
    dk->SetKnifeSkin(id);
    EXPECT_EQ(kc->knifeShown(), 0) << id;
  }
  dk->SetGloveSkin(-3);
  EXPECT_EQ(kc->gloveShown(), 0);

  dk->SetKnifeSkin(7);
  // 60 frames are 1.2 s, enough for the draw to end; otherwise the check after switching on again
  // could pass on the first draw.
  Frames(60);
  EXPECT_FALSE(kc->drawing());
  viewmodel->SetActive(false);
  viewmodel->SetActive(true);
  Frames(1);
  EXPECT_TRUE(kc->drawing()) << "switched on again: the trigger plays the draw";

  // Twelve draws from a hundred values should differ. If they are uniform, fewer than four
  // distinct values turn up less than once in a billion runs, so chance hardly ever fails this.
  std::set<int> seen;
  for (int k = 0; k < 12; ++k) {
    Frames(100);  // 2 s
    const int v = dk->animator.get()->GetInteger("randomanim");
    EXPECT_GE(v, 0);
    EXPECT_LE(v, 99);
    seen.insert(v);
  }
  EXPECT_GT(seen.size(), 3u);
}

TEST_F(PresentationTest, SpinnerMountTiltsPerShownModelAndTheSpinnerSitsSquare) {
  MakePlayer();
  auto* kc = KnifeController::i();
  ASSERT_TRUE(kc);
  auto* mount = engine::GameObject::Find("spinnerMount");
  ASSERT_TRUE(mount);
  // Euler angles read back in the range 0 to 360, so a tilt of -32.88 degrees appears as 327.12
  // and one of -36 as 324.
  auto pitch = [&] { return mount->transform()->localEulerAngles().x; };
  kc->ShowKnife(30);  // a spinner
  Frames(40);         // past the draw and any inspect turn
  EXPECT_NEAR(pitch(), 327.12f, 0.05f);
  auto* spinner = kc->rendBicak.get();
  ASSERT_TRUE(spinner);
  // Comparing world rotations shows that the spinner cancels its mount's tilt: it must match the
  // mount's parent although the mount between them is turned.
  const engine::Quat seen = spinner->transform()->rotation(), knife = mount->transform()->parent()->rotation();
  EXPECT_LT(engine::math::Angle(seen, knife), 0.1f) << "the mount's tilt is turned back";
  // No frame is stepped after ShowKnife, so the mount has to follow the change at once.
  kc->ShowKnife(3);  // model 3
  EXPECT_NEAR(pitch(), 324, 0.05f);
  // The demo's hands follow the demo's knife, not the player's.
  auto* viewmodel = engine::GameObject::Create("DemoViewmodel");
  auto* dk = viewmodel->AddComponent<DemoKnifeController>();
  DressDemoViewmodel(viewmodel);
  Frames(2);
  std::vector<SpinnerRotationDemo*> demoMounts;
  viewmodel->GetComponentsInChildren(demoMounts, true);
  ASSERT_EQ(demoMounts.size(), 1u);
  dk->SetKnifeSkin(31);
  EXPECT_NEAR(demoMounts[0]->transform()->localEulerAngles().x, 327.12f, 0.05f);
  EXPECT_NEAR(pitch(), 324, 0.05f) << "the player's mount is left alone";
}

TEST_F(PresentationTest, KnifePictureSheetLaysOutItsFinishesFiveARowAndWrapsTheIndices) {
  using V = engine::Vec3;
  // Cells are 5 apart, five to a row: k = 11 is column 1 of row 2, so (5, 0, -10). The start
  // offset uses up columns too: startX = 10 skips two, so k = 3 lands on column 5, which wraps to
  // the start of row 1.
  const std::vector<std::tuple<float, int, V>> cells = {
      {0, 0, V(0, 0, 0)}, {0, 4, V(20, 0, 0)}, {0, 5, V(0, 0, -5)}, {0, 11, V(5, 0, -10)}, {10, 3, V(0, 0, -5)}};
  for (auto [startX, k, at] : cells)
    EXPECT_LT(engine::math::Magnitude(BicakResimManager::CellPosition(startX, k) - at), 1e-4f) << startX << " " << k;
  auto* sheet = engine::GameObject::Create("sheet")->AddComponent<BicakResimManager>();
  const int n = int(c->Materials.size());
  sheet->modelId = 2;
  // Both ends are included, so n - 2 to n + 1 makes four cells. Indices past the table wrap, n to
  // 0 and n + 1 to 1.
  sheet->fromIndex = n - 2;
  sheet->toIndex = n + 1;
  Frames(2);
  ASSERT_EQ(sheet->views.size(), 4u);
  std::vector<int> shown;
  for (auto& v : sheet->views) {
    shown.push_back(v.get()->knifeShown());
    EXPECT_EQ(v.get()->rendBicak.get(), v.get()->Modeller[2].get()) << "model 2 in every cell";
  }
  EXPECT_EQ(shown, (std::vector<int>{n - 2, n - 1, 0, 1}));
  EXPECT_EQ(KnifeController::i(), nullptr) << "the views are not the player's hands";
}

TEST_F(PresentationTest, LevelCameraBlursTheViewWhileAWatchedScreenIsOpen) {
  auto* board = engine::GameObject::Create("m_ScoreBoard");
  board->SetActive(false);
  auto* list = engine::GameObject::Create("PlayerListCanvas");
  auto* listPanel = engine::GameObject::Create("panel", list->transform());
  listPanel->SetActive(false);
  // The camera is created last because it looks up its screens when it starts. For the player
  // list, it is the panel that opens and closes; the canvas above it stays active.
  auto* cam = engine::GameObject::Create("MainCamera")->AddComponent<GameCamera>();
  Frames(1);
  ASSERT_EQ(cam->screens.size(), 2u) << "found while hidden";
  EXPECT_FALSE(r::Renderer::backgroundBlur);
  board->SetActive(true);
  Frames(1);
  EXPECT_TRUE(r::Renderer::backgroundBlur);
  // One screen opens and the other closes between two frames, so the blur has to depend on whether
  // any watched screen is open, not on the last change.
  listPanel->SetActive(true);
  board->SetActive(false);
  Frames(1);
  EXPECT_TRUE(r::Renderer::backgroundBlur) << "the player list is still open";
  listPanel->SetActive(false);
  Frames(1);
  EXPECT_FALSE(r::Renderer::backgroundBlur);
  board->SetActive(true);
  Frames(1);
  // No frame follows, so switching the camera off must itself clear the flag. It is static and
  // would otherwise stay set with no camera left to update it.
  cam->gameObject()->SetActive(false);
  EXPECT_FALSE(r::Renderer::backgroundBlur) << "a camera that goes leaves the view sharp";
}

TEST_F(PresentationTest, MainCameraDeferredWaitsForTheRegisteredCamera) {
  auto* holder = engine::GameObject::Create("CameraSetup");
  auto* deferred = holder->AddComponent<MainCameraDeferred>();
  auto* camGo = engine::GameObject::Create("MainCamera");
  auto* cam = camGo->AddComponent<r::Camera>();
  Frames(3);
  EXPECT_FALSE(deferred->done()) << "a camera that did not register is not the main one";
  EXPECT_EQ(cam->renderingPath, r::RenderingPath::Forward);
  // Only MainCameraHandle registers a camera as the main one. The waiting component checks again
  // each frame, so it finishes one frame after the handle appears.
  camGo->AddComponent<MainCameraHandle>();
  Frames(1);
  EXPECT_TRUE(deferred->done());
  EXPECT_EQ(cam->renderingPath, r::RenderingPath::Deferred);
  camGo->SetActive(false);
  EXPECT_EQ(MainCameraHandle::Camera.get(), nullptr) << "a disabled handle clears the main camera";
}
