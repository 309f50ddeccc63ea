/*
 * Turns scripted events and a map's waypoint route into player input. InputScript parses JSON into
 * a list ordered by time, and Apply plays it frame by frame, keeping pending key releases and
 * running look or turn events between calls. WaypointBot reads its route from the map file, and
 * Steer compares the player's body with the next point to queue a turn and key changes. Both turn
 * degrees into pixels with DegreesPerLookPixel, so turns follow the look settings in force.
 * Direction and panel button events call the game's managers directly instead of the input queue.
 */
#include "game/app/InputScript.h"

#include <algorithm>
#include <cmath>
#include <fstream>
#include <sstream>

#include <nlohmann/json.hpp>

#include "engine/core/Transform.h"
#include "engine/physics/Physics.h"
#include "game/core/GameState.h"
#include "game/level/GameManager.h"
#include "game/level/MapFile.h"
#include "game/level/ModeManagers.h"
#include "game/movement/InputManager.h"
#include "game/movement/RigidbodyFirstPersonController.h"
#include "game/profile/Prefs.h"

namespace game {

using engine::Input;
using engine::KeyCode;
using json = nlohmann::ordered_json;

// Callers divide degrees by this to get pixels. With a width of 1280, 10 inches, sensitivity 1 and
// no mobile platform: 10 * 20 / 3 / 1280 is 0.0521, times 7 * 0.25 * 5 gives about 0.456 degrees a
// pixel.
float DegreesPerLookPixel() {
  // A width of 0 would otherwise divide by zero below.
  const int w = std::max(1, engine::Screen::width);
  float inch = InputManager::ScreenInch(engine::Screen::width, engine::Screen::height, engine::Screen::dpi);
  if (auto* im = InputManager::i(); im && im->screenInch > 0) inch = im->screenInch;
  float s = Prefs::Sensivity();
  float look = (1.0f / float(w)) * inch * 20 / 3;
  float mult = RigidbodyFirstPersonController::mobilePlatform ? 1.0f : 0.25f;
  return look * s * 7 * mult * 5;  // XSensitivity 5
}

bool InputScript::Load(const std::string& file, InputScript& out, std::string& error) {
  std::ifstream f(file, std::ios::binary);
  if (!f) {
    error = file + ": cannot be read";
    return false;
  }
  std::stringstream ss;
  ss << f.rdbuf();
  if (ss.str().size() > (4u << 20)) {
    error = file + ": larger than 4 MB";
    return false;
  }
  return Parse(ss.str(), file, out, error);
}

// Reading a JSON value as the wrong type, such as a number for "format", throws inside
// ParseChecked; here that becomes an ordinary error text.
bool InputScript::Parse(const std::string& text, const std::string& file, InputScript& out, std::string& error) {
  try {
    return ParseChecked(text, file, out, error);
  } catch (const json::exception& e) {
    error = file + ": " + e.what();
    return false;
  }
}

bool InputScript::ParseChecked(const std::string& text, const std::string& file, InputScript& out,
                               std::string& error) {
  // The false turns parse exceptions off, so bad syntax comes back as a discarded value.
  json doc = json::parse(text, nullptr, false);
  if (doc.is_discarded()) {
    error = file + ": syntax: not valid JSON";
    return false;
  }
  // A bare list of events is accepted as well as the object form with a format name.
  const json* list = &doc;
  if (doc.is_object()) {
    if (doc.value("format", "") != "skarv-input") {
      error = file + ": format: expected \"skarv-input\"";
      return false;
    }
    auto it = doc.find("events");
    if (it == doc.end()) {
      error = file + ": events: missing";
      return false;
    }
    list = &*it;
  }
  if (!list->is_array()) {
    error = file + ": events: expected a list";
    return false;
  }
  // Cleared once the outer shape is known to be right. An error in a later event leaves the events
  // before it in out.
  out.events.clear();
  for (size_t k = 0; k < list->size(); ++k) {
    const json& e = (*list)[k];
    std::string at = file + ": events[" + std::to_string(k) + "]";
    auto fail = [&](const std::string& field, const std::string& what) {
      error = at + (field.empty() ? "" : "." + field) + ": " + what;
      return false;
    };
    if (!e.is_object()) return fail("", "expected an object");
    ScriptEvent ev;
    // An absent optional field counts as success and leaves v at its default.
    auto num = [&](const char* key, float& v, bool required) {
      auto it = e.find(key);
      if (it == e.end()) return !required;
      if (!it->is_number() || !std::isfinite(it->get<double>())) return false;
      v = float(it->get<double>());
      return true;
    };
    if (!num("t", ev.t, true) || ev.t < 0) return fail("t", "expected a time of 0 or more seconds");
    if (!num("for", ev.duration, false) || ev.duration < 0) return fail("for", "expected seconds");
    // The branches are tried in order, so an event that names several kinds takes the first match,
    // and key wins over tap.
    if (e.contains("key") || e.contains("tap")) {
      const char* field = e.contains("key") ? "key" : "tap";
      if (!e[field].is_string()) return fail(field, "expected a key name");
      ev.key = engine::KeyFromName(e[field].get<std::string>());
      if (ev.key == KeyCode::None) return fail(field, "unknown key \"" + e[field].get<std::string>() + "\"");
      ev.kind = e.contains("key") ? ScriptEvent::Key : ScriptEvent::Tap;
      if (ev.kind == ScriptEvent::Key) {
        auto d = e.find("down");
        if (d == e.end() || !d->is_boolean()) return fail("down", "expected true or false");
        ev.down = d->get<bool>();
      } else if (ev.duration <= 0) {
        // A tap with no length is held for 0.05 s, three frames at 60 a second.
        ev.duration = 0.05f;
      }
    } else if (e.contains("look")) {
      const json& l = e["look"];
      if (!l.is_array() || l.size() != 2 || !l[0].is_number() || !l[1].is_number())
        return fail("look", "expected [dx, dy] pixels per frame");
      ev.kind = ScriptEvent::Look;
      ev.look = {float(l[0].get<double>()), float(l[1].get<double>())};
    } else if (e.contains("turn")) {
      ev.kind = ScriptEvent::Turn;
      if (!num("turn", ev.degrees, true)) return fail("turn", "expected degrees");
      // Shares the duration field with "for", so "over" wins when both are given.
      if (!num("over", ev.duration, false) || ev.duration < 0) return fail("over", "expected seconds");
    } else if (e.contains("press") || e.contains("release")) {
      const char* field = e.contains("press") ? "press" : "release";
      if (!e[field].is_string()) return fail(field, "expected a direction name");
      ev.kind = e.contains("press") ? ScriptEvent::Press : ScriptEvent::Release;
      ev.name = e[field].get<std::string>();
    } else if (e.contains("button")) {
      if (!e["button"].is_string()) return fail("button", "expected a button name");
      ev.kind = ScriptEvent::Button;
      ev.name = e["button"].get<std::string>();
      if (ev.name != "tryagain" && ev.name != "leave" && ev.name != "continue" && ev.name != "180")
        return fail("button", "expected tryagain, leave, continue or 180");
    } else {
      return fail("", "expected one of key, tap, look, turn, press, release, button");
    }
    out.events.push_back(ev);
  }
  // Apply stops at the first event that is still ahead, so the list must ascend by time. The
  // stable sort keeps events with equal times in file order.
  std::stable_sort(out.events.begin(), out.events.end(),
                   [](const ScriptEvent& a, const ScriptEvent& b) { return a.t < b.t; });
  return true;
}

// Expects t to rise from call to call, since next_ moves forward and is not rewound.
void InputScript::Apply(float t) {
  // Due releases go out before new events start, so a tap's press and release are queued in
  // different calls even when its length is shorter than a frame.
  for (auto it = releases_.begin(); it != releases_.end();) {
    if (t >= it->first) {
      Input::QueueKey(it->second, false);
      it = releases_.erase(it);
    } else {
      ++it;
    }
  }
  // A long frame catches up on everything due: at t = 1.0 events from 0.7 and 0.9 both run now, in
  // order.
  while (next_ < events.size() && events[next_].t <= t) {
    const ScriptEvent& e = events[next_++];
    switch (e.kind) {
      case ScriptEvent::Key: Input::QueueKey(e.key, e.down); break;
      case ScriptEvent::Tap:
        Input::QueueKey(e.key, true);
        releases_.push_back({e.t + e.duration, e.key});
        break;
      case ScriptEvent::Look:
      // Active holds a pointer into events, so that vector must not change while a look or turn is
      // running.
      case ScriptEvent::Turn: active_.push_back({&e, 0}); break;
      case ScriptEvent::Press:
        if (auto* im = InputManager::i()) im->PointerDown(e.name);
        break;
      case ScriptEvent::Release:
        if (auto* im = InputManager::i()) im->PointerUp(e.name);
        break;
      case ScriptEvent::Button:
        if (e.name == "tryagain") {
          if (auto* b = ButonManager::i()) b->OnTryAgain();
        } else if (e.name == "leave") {
          if (auto* b = ButonManager::i()) b->OnMainMenu();
        } else if (e.name == "continue") {
          if (auto* tut = GameManagerTutorial::i()) tut->CloseVideo();
        } else if (e.name == "180") {
          if (auto* c = GameState::playerRigidBody.get()) c->Don180();
        }
        break;
    }
  }
  engine::Vec2 motion(0);
  for (auto it = active_.begin(); it != active_.end();) {
    const ScriptEvent& e = *it->e;
    bool done;
    if (e.kind == ScriptEvent::Look) {
      // Look is a fixed number of pixels for each call, so its total grows with the frame rate.
      // With duration 0 it is added once.
      motion += e.look;
      done = t >= e.t + e.duration;
    } else {
      // Sends the part of the turn due by now less what was sent before. For 90 degrees over 1 s,
      // a call at 0.25 s sends 22.5 and one at 0.5 s sends 45 - 22.5. Zero duration sends it all
      // at once.
      float k = e.duration > 0 ? std::clamp((t - e.t) / e.duration, 0.0f, 1.0f) : 1.0f;
      float want = e.degrees * k - it->emitted;
      float px = want / DegreesPerLookPixel();
      motion.x += px;
      it->emitted += want;
      done = k >= 1;
    }
    it = done ? active_.erase(it) : it + 1;
  }
  // Overlapping looks and turns are summed into one motion for the frame.
  if (motion != engine::Vec2(0)) Input::QueueMouseMotion(motion);
}

// ---- waypoint bot ----

bool WaypointBot::Init(const std::string& map, std::string& error) {
  try {
    return InitChecked(map, error);
  } catch (const json::exception& e) {
    error = map + ": bot: " + e.what();
    return false;
  }
}

bool WaypointBot::InitChecked(const std::string& map, std::string& error) {
  auto def = MapFile::Load(map, error);
  if (!def) return false;
  const json& b = def->bot;
  if (!b.is_object() || !b.contains("route") || !b["route"].is_array() || b["route"].empty()) {
    error = def->file + ": bot.route: this map has no bot route";
    return false;
  }
  // Points are appended as they are checked, so a failure leaves the earlier ones in route.
  for (size_t k = 0; k < b["route"].size(); ++k) {
    const json& w = b["route"][k];
    std::string at = def->file + ": bot.route[" + std::to_string(k) + "]";
    if (!w.is_object() || !w.contains("to") || !w["to"].is_array() || w["to"].size() != 3) {
      error = at + ".to: expected 3 numbers";
      return false;
    }
    Waypoint p;
    for (int c = 0; c < 3; ++c) {
      if (!w["to"][c].is_number()) {
        error = at + ".to: expected 3 numbers";
        return false;
      }
      p.to[c] = float(w["to"][c].get<double>());
    }
    // Absent fields get the same defaults as the Waypoint struct. A value of the wrong type
    // throws, which Init turns into an error text.
    p.hop = w.value("hop", false);
    p.edge = w.value("edge", false);
    p.radius = float(w.value("radius", 3.0));
    p.weave = float(w.value("weave", 0.0));
    p.forward = w.value("forward", true);
    p.vertical = w.value("vertical", false);
    p.maxSpeed = float(w.value("maxSpeed", 0.0));
    route.push_back(p);
  }
  maxTurnPerFrame = float(b.value("maxTurnPerFrame", 8.0));
  airTurnPerFrame = float(b.value("airTurnPerFrame", 0.3));
  return true;
}

// Queues a key only when its state changes, so a held key gives one press and later one release.
void WaypointBot::Key(KeyCode k, bool& state, bool want) {
  if (state == want) return;
  state = want;
  Input::QueueKey(k, want);
}

// Meant for one call per frame, because the turn limits below apply to each call and not to a span
// of time.
void WaypointBot::Steer(float t) {
  auto* c = GameState::playerRigidBody.get();
  bool started = GameState::gameStarted;
  // With no player, no run in progress or the route finished, both keys are let go so the body
  // does not keep running.
  if (!c || !started || size_t(reached) >= route.size()) {
    Key(KeyCode::W, fwd_, false);
    Key(KeyCode::Space, jump_, false);
    // Goes false between runs, which is how the next call in a new run is recognised.
    wasStarted_ = started;
    return;
  }
  if (!wasStarted_) {  // a new run: keys pressed again so the fresh record sees them
    Key(KeyCode::W, fwd_, false);
    Key(KeyCode::Space, jump_, false);
    wasStarted_ = true;
    return;
  }
  const Waypoint& w = route[size_t(reached)];
  engine::Vec3 pos = c->transform()->position();
  engine::Vec3 d = w.to - pos;
  // Height is ignored unless the point asks for it, so a jump over the point still reaches it.
  float dist = w.vertical ? glm::length(d) : std::sqrt(d.x * d.x + d.z * d.z);
  if (dist < w.radius) {
    // At most one point is taken per call, and the keys stay as they were until the next call aims
    // at the following point.
    ++reached;
    return;
  }
  // Yaw is measured from +z towards +x: a target straight along +x gives 90 degrees, one along +z
  // gives 0.
  float desired = std::atan2(d.x, d.z) * engine::kRad2Deg;
  // Swings the aim 1.2 times a second while off the ground. A weave of 20 peaks at +20 degrees
  // when t is about 0.21 s.
  float weave = w.weave > 0 && !c->m_IsGrounded ? w.weave * std::sin(t * 2 * engine::kPi * 1.2f) : 0.0f;
  float current = c->transform()->eulerAngles().y;
  float delta = engine::math::DeltaAngle(current, desired + weave);
  // In the air every turn gains speed: steer there only as much as the weave asks.
  float limit = c->m_IsGrounded ? maxTurnPerFrame : (w.weave > 0 ? maxTurnPerFrame : airTurnPerFrame);
  // With the default limits, an error of 50 degrees is cut to 8 for this frame on the ground and
  // to 0.3 in the air without weave.
  delta = std::clamp(delta, -limit, limit);
  lastWeave_ = weave;
  float px = delta / DegreesPerLookPixel();
  if (px != 0) Input::QueueMouseMotion(engine::Vec2(px, 0));
  bool jump = w.hop;
  if (w.edge && c->m_IsGrounded) {
    // Where the body will be in a moment: jump when there is no ground under it.
    engine::Vec3 v = c->Velocity();
    engine::Vec3 flat(v.x, 0, v.z);
    float sp = glm::length(flat);
    // A body almost at rest has no useful direction, and dividing by its speed could divide by
    // zero.
    if (sp > 0.5f) {
      // The look-ahead grows with speed: at 10 m/s it is 0.4 + 0.9 = 1.3 m in front of the body.
      engine::Vec3 ahead = pos + flat / sp * (0.4f + sp * 0.09f);
      // Jumps when nothing lies within 2.5 below that spot. This replaces the value taken from
      // hop.
      jump = !engine::Physics::Raycast(ahead, engine::Vec3(0, -1, 0), 2.5f, engine::Physics::kAllLayers,
                                       engine::QueryTriggerInteraction::Ignore);
    }
  }
  // A step up close ahead needs a jump too.
  if (w.edge && c->m_IsGrounded && w.to.y > pos.y + 0.3f && dist < 3.5f) jump = true;
  bool forward = w.forward;
  if (w.maxSpeed > 0) {
    engine::Vec3 v = c->Velocity();
    if (std::sqrt(v.x * v.x + v.z * v.z) > w.maxSpeed) forward = false;
  }
  // Coming down onto a small target: let go of forward so the air damping slows the body.
  if (w.edge && !c->m_IsGrounded) {
    engine::Vec3 v = c->Velocity();
    float sp = std::sqrt(v.x * v.x + v.z * v.z);
    // Less than 0.3 s of travel remains at the present speed: at 10 m/s, closer than 3 m.
    if (dist < sp * 0.3f && v.y < 0) forward = false;
  }
  Key(KeyCode::W, fwd_, forward);
  Key(KeyCode::Space, jump_, jump);
}

}  // namespace game
