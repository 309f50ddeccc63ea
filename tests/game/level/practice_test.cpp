// Practice in a real level with the ghost recorder, the demo recorder and a
// recording stand-in of the services: a practice run with saves, loads, a fall and
// the finish leaves the preference store, the services, the room and the data
// folder exactly as they were; leaving practice restarts a normal run, which does
// count (the same checks see it).
#include "../support/LevelFixture.h"

#include <sqlite3.h>

#include <thread>

#include "../online/OnlineFixture.h"
#include "engine/core/Contact.h"
#include "engine/platform/Application.h"
#include "game/config/ConfigApi.h"
#include "game/config/RemoteTunables.h"
#include "game/core/LevelFlags.h"
#include "game/core/Pending.h"
#include "game/demos/DemoRecorder.h"
#include "game/ghosts/GhostRecorder.h"
#include "game/ghosts/GhostService.h"
#include "game/ghosts/GhostsLink.h"
#include "game/level/Elements.h"
#include "game/level/Practice.h"
#include "game/movement/InputManager.h"
#include "game/profile/Prefs.h"

using namespace game;
using engine::KeyCode;
using engine::Vec3;

namespace {
// Gives null both for a missing object and for one without the component. The test uses the result
// at once, so the name must belong to an object of the loaded map.
template <class T>
T* Element(const char* name) {
  auto* g = engine::GameObject::Find(name);
  return g ? g->GetComponent<T>() : nullptr;
}

// Every row of the store file, read beside the game's own connection.
std::string DumpStore(const std::filesystem::path& file) {
  sqlite3* db = nullptr;
  std::string out;
  // Opened read-only, so the dump can neither create nor change the file it compares. A failed
  // open leaves the result empty.
  if (sqlite3_open_v2(file.string().c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
    sqlite3_stmt* st = nullptr;
    // The order by key makes two dumps comparable as plain strings, and quote() turns a value of
    // whatever type into text, so even a NULL comes out as a word.
    sqlite3_prepare_v2(db, "SELECT key, type, quote(value) FROM prefs ORDER BY key", -1, &st, nullptr);
    while (st && sqlite3_step(st) == SQLITE_ROW)
      for (int c = 0; c < 3; ++c) out += std::string(reinterpret_cast<const char*>(sqlite3_column_text(st, c))) + "|";
    sqlite3_finalize(st);
  }
  sqlite3_close(db);
  return out;
}

// Counts regular files at any depth; a missing folder gives 0 through the error code. It notices
// added or removed files, not rewritten ones.
size_t FilesUnder(const std::filesystem::path& p) {
  std::error_code ec;
  size_t n = 0;
  for (auto it = std::filesystem::recursive_directory_iterator(p, ec); !ec && it != decltype(it){}; it.increment(ec))
    n += it->is_regular_file();
  return n;
}

class PracticeTest : public LevelTest {
 protected:
  void SetUp() override {
    LevelTest::SetUp();
    engine::Application::SetPersistentDataPath(dir.path / "data");
    peer = std::make_unique<Peer>("fake");
    info = std::make_unique<FakeInfoService>(*peer);
    ConfigApiSettings s;
    s.infoBase = info->Base();
    ConfigApi::Configure(s);
    GhostService::Configure("", "");
    // Recording is allowed both in the service's answer and in the local settings. The normal run
    // at the end must upload a ghost; without that, zero uploads in practice would prove nothing.
    info->Set("ghostcount", {{"ghostCount", 4}, {"enableGhostRecording", true}});
    RemoteTunables::enableGhostRecordingsJson = true;
    RemoteTunables::ghostRecordingsRatio = 1;
    EnableGhostsInLevelShell();
    // The room: open, counting what is posted to it.
    using L = pending::NetworkLink;
    L::present = [] { return true; };
    L::isOpen = [] { return true; };
    // Both callbacks raise one counter. They hold this fixture's pointer in static members, so
    // TearDown has to empty them before the fixture goes.
    L::sendLevelComplete = [this](const std::string&, int, float) { ++posted; };
    L::sendTrapActivated = [this](const std::string&, int) { ++posted; };
  }
  void TearDown() override {
    pending::NetworkLink::present = {};
    pending::NetworkLink::isOpen = {};
    pending::NetworkLink::sendLevelComplete = {};
    pending::NetworkLink::sendTrapActivated = {};
    RemoteTunables::ResetForTests();
    LevelTest::TearDown();
    info.reset();
    peer.reset();
  }
  // Gives up after 2000 rounds. Each one also sleeps a real millisecond, because work outside the
  // frame loop, such as an upload, needs real time and not just game time. The last check covers a
  // condition met in the final round.
  bool PumpUntil(const std::function<bool()>& cond) {
    for (int k = 0; k < 2000; ++k) {
      if (cond()) return true;
      Frames(1);
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return cond();
  }
  // Down and up fall in separate frames, so the game sees a press and then a release, and the next
  // call is a new press. A held key goes down before the main key and up after it.
  static void Press(KeyCode k, KeyCode held = KeyCode::None) {
    if (held != KeyCode::None) engine::Input::QueueKey(held, true);
    engine::Input::QueueKey(k, true);
    Frames(1);
    engine::Input::QueueKey(k, false);
    if (held != KeyCode::None) engine::Input::QueueKey(held, false);
    Frames(1);
  }
  int Uploads() { return info->Count("/ghostupload"); }
  std::unique_ptr<Peer> peer;
  std::unique_ptr<FakeInfoService> info;
  int posted = 0;
};

TEST_F(PracticeTest, APracticeRunCountsNothingAndLeavingPracticeRestartsARunThatCounts) {
  Load(OyunMode::Speedrun, kFlatMap);
  ASSERT_TRUE(PumpUntil([] { return GhostRecorder::i() && GhostRecorder::i()->armed; }));
  auto* practice = PracticeMode::i();
  ASSERT_NE(practice, nullptr);
  auto* mode = GameState::GameManager.get();
  auto* player = ctl()->gameObject();
  Frames(10);
  // Baselines for the practice half, taken after the level has loaded and run a few frames: a
  // write from loading that came later would look like one from practice.
  const std::string before = DumpStore(store->File());
  const size_t filesBefore = FilesUnder(dir.path / "data");

  Press(KeyCode::P);
  ASSERT_TRUE(PracticeMode::On());
  EXPECT_TRUE(practice->label.get()->gameObject()->activeSelf());
  EXPECT_EQ(practice->label.get()->text.rfind("PRACTICE", 0), 0u);
  EXPECT_FALSE(DemoRecorder::i()->recording()) << "practice runs record no demo";
  EXPECT_TRUE(GameState::gameStarted) << "switching practice on starts the run again";

  InputManager::i()->OnFirstInput.Invoke();
  Frames(40);
  // Save slot 2 mid-air with a speed and a turned view, then wander off.
  const Vec3 saved(3, 4, 8), speed(5, 1, 9);
  body()->SetPosition(saved);
  body()->SetVelocity(speed);
  ctl()->transform()->SetLocalRotation(engine::math::Euler(0, 70, 0));
  ctl()->cam.get()->SetLocalRotation(engine::math::Euler(20, 0, 0));
  Press(KeyCode::F2);  // save slot 2
  ASSERT_TRUE(practice->slots[1].used);
  // The slot's own values are the reference, not saved and speed, since the body is already moving
  // in the frames that Press runs.
  const Vec3 savedAt = practice->slots[1].position, savedSpeed = practice->slots[1].velocity;
  Frames(30);
  Element<ScoreCollision>("a")->OnCollisionEnter(With(player));
  Element<ScoreCollision>("b")->OnCollisionEnter(With(player));
  EXPECT_EQ(ScoreManager::i()->Score(), 0) << "platforms give nothing in practice";

  Press(KeyCode::F6);
  // The key press runs two frames. At the saved speed of about 10.3 units per second that is some
  // 0.41 units of travel in 0.04 s, just inside the 0.5 allowed.
  EXPECT_LT(glm::length(body()->position() - savedAt), 0.5f);
  EXPECT_LT(glm::length(body()->velocity() - savedSpeed), 1.0f);
  EXPECT_NEAR(ctl()->transform()->eulerAngles().y, 70, 0.5f);
  EXPECT_NEAR(ctl()->cam.get()->localEulerAngles().x, 20, 0.5f);
  // The index counts from 0, so this is the third slot; F2 and F6 used index 1.
  EXPECT_FALSE(practice->Load(2)) << "an empty slot loads nothing";

  // A fall and the finish both go back to the slot; the run goes on.
  body()->SetPosition(Vec3(100, -6, 100));
  bool back = false;
  // Looks after each frame, because the restored speed carries the body out of the 0.5 range again
  // within about three frames.
  for (int k = 0; k < 60 && !back; ++k) {
    Frames(1);
    back = glm::length(body()->position() - savedAt) < 0.5f;
  }
  EXPECT_TRUE(back) << "a fall goes back to the last slot";
  engine::GameObject::Create("trap1")->AddComponent<TrapTrigger>()->OnCollisionEnter(With(player));
  Element<LevelSonu>("goal")->OnCollisionEnter(With(player));
  EXPECT_TRUE(GameState::gameStarted);
  EXPECT_FALSE(GameState::b_levelTamamlandi);
  EXPECT_NE(practice->label.get()->text.find("finish"), std::string::npos);
  Frames(20);
  // Ghost work still under way has to end first, or the zero counts below could pass just because
  // nothing had arrived yet. The result is ignored: those counts decide.
  PumpUntil([] { return GhostRecorder::endsPending == 0 && GhostUploader::inFlight == 0; });

  EXPECT_EQ(DumpStore(store->File()), before) << "the preference store is untouched";
  EXPECT_EQ(posted, 0) << "nothing is posted to the room (finish, trap)";
  EXPECT_EQ(Uploads(), 0) << "no ghost reaches the services";
  EXPECT_EQ(FilesUnder(dir.path / "data"), filesBefore) << "no ghost or demo file is written";

  // Off: the run starts again at the start, a normal run with its recorders.
  Press(KeyCode::P);
  EXPECT_FALSE(PracticeMode::On());
  EXPECT_EQ(GameState::GameManager.get(), mode);
  EXPECT_FALSE(practice->label.get()->gameObject()->activeSelf());
  EXPECT_LT(glm::length(body()->position() - Vec3(0, 1.3f, 0)), 2.0f);
  EXPECT_LT(TimeManager::hudTimeFloat, 0.1f);
  EXPECT_TRUE(DemoRecorder::i()->recording());

  InputManager::i()->OnFirstInput.Invoke();
  // 300 frames of 0.02 s make about 6 s of run, which puts the stored best time above the 5
  // checked below.
  Frames(300);
  Element<ScoreCollision>("a")->OnCollisionEnter(With(player));
  engine::GameObject::Create("trap2")->AddComponent<TrapTrigger>()->OnCollisionEnter(With(player));
  Element<LevelSonu>("goal")->OnCollisionEnter(With(player));
  Frames(20);
  ASSERT_TRUE(PumpUntil([&] { return Uploads() == 1; }));
  // The counter was not reset after practice, so 2 also confirms that the practice run added
  // nothing.
  EXPECT_EQ(posted, 2) << "the trap and the finish";
  EXPECT_NE(DumpStore(store->File()), before);
  EXPECT_GT(store->GetFloat("mapbest_T", -1), 5.0f);
  EXPECT_GT(FilesUnder(dir.path / "data"), filesBefore);
}

}  // namespace
