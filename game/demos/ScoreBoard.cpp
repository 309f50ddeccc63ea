/*
 * Turns the room's score list into rows on the end-of-run board and fills the views around it:
 * splits, speed graph, the player's own line, star panel, ranking box and room announcements.
 * BuildScoreBoard creates the objects and wires their references into the manager. Show then fills
 * the texts and starts a routine that waits for Network::scoresChanged before it rebuilds the
 * rows. The player's own row and the name of their stored demo are shared state, so a name that
 * arrives before or after the list still reaches the row. Most references are checked before use,
 * since parts of the interface may be absent.
 */
#include "game/level/RunTrace.h"
#include "game/ui/Lang.h"
#include "game/level/Splits.h"
#include "game/demos/ScoreBoard.h"

#include <algorithm>
#include <cctype>
#include <cmath>

#include "engine/core/GameObject.h"
#include "engine/core/Log.h"
#include "engine/core/Transform.h"
#include "engine/platform/Settings.h"
#include "game/core/GameState.h"
#include "game/core/Pending.h"
#include "game/core/TimeTexts.h"
#include "game/demos/DemoLoadSave.h"
#include "game/demos/DemoPlayer.h"
#include "game/level/MapSceneList.h"
#include "game/level/Ranks.h"
#include "game/level/TimeManager.h"
#include "game/movement/InputManager.h"
#include "game/online/Network.h"
#include "game/profile/Identity.h"
#include "game/profile/Prefs.h"
#include "game/ui/Theme.h"

namespace game {

using engine::GameObject;
using engine::Log;
using engine::Vec2;
using Value = net::json::Value;
namespace ui = engine::ui;

// ---------------------------------------------------------------- rules

bool ParseScoreData(const Value& v, ScoreData& out, std::string& error) {
  // Starts from an empty record, so nothing from an earlier row leaks into fields this one leaves
  // out.
  out = ScoreData{};
  // A missing or null optional field passes and keeps its default, but a value of the wrong type
  // fails the row even when the field is optional.
  auto field = [&](const char* key, std::string& to, bool required) {
    auto it = v.find(key);
    if (it == v.end() || it->is_null()) {
      if (required) error = std::string("\"") + key + "\" is missing";
      return !required;
    }
    if (!it->is_string()) {
      error = std::string("\"") + key + "\" is not a string";
      return false;
    }
    to = it->get<std::string>();
    return true;
  };
  // Older services send no "verified": such a row is simply unmarked.
  if (auto it = v.find("verified"); it != v.end() && it->is_boolean()) out.verified = it->get<bool>();
  // The chain stops at the first field that fails, so error names that field and out may be only
  // partly filled. Callers use out only when the result is true.
  return field("flag", out.flag, false) && field("nick", out.nick, true) && field("time", out.time, true) &&
         field("rank", out.rank, false) && field("demoFile", out.demoFile, false) &&
         field("listing", out.listing, false) && field("guidsub", out.guidsub, false);
}

// Lower times are better, so star3 is expected to be the smaller limit. With star3 = 20 and star2
// = 30, a best of 19.5 gives 3 stars, 25 gives 2 and 31 gives 1; exactly 20 gives 2, because the
// comparison is strict.
int ScoreStars(float best, float star2, float star3) {
  // Written as a negation so that NaN ends here too, along with the -1 that Reload passes when no
  // best time is stored.
  if (!(best > 0)) return 0;
  if (best < star3) return 3;
  if (best < star2) return 2;
  if (best > star2) return 1;
  return 0;
}

// Ids outside 0 to 18 fall back to picture 0, so 19 and -1 both give the same picture as 0.
std::string RankSpriteName(int rankId) { return IdentityArt::RankPicture(rankId >= 0 && rankId <= 18 ? rankId : 0); }

// Guards the download in PlayRowDemo, since the name comes from the score list. A slash, a space
// or a leading dot is refused: "../x" fails on its first character and "a/b" on the slash, while
// "run_1.json.gz" passes.
bool IsPlainDemoName(const std::string& name) {
  if (name.empty() || name.size() > 200 || name[0] == '.') return false;
  // The unsigned char parameter matters: std::isalnum has undefined behaviour for negative values,
  // which plain char can give for bytes above 127.
  return std::all_of(name.begin(), name.end(), [](unsigned char c) {
    return std::isalnum(c) || c == '.' || c == '-' || c == '_';
  });
}

// ---------------------------------------------------------------- rows

void ScoreBoxItem::setData(const ScoreData& s, int idx) {
  // Works on a copy, because the demo name below may be replaced for the player's own row.
  scoreData = s;
  const std::string own = Prefs::GuidSub();
  // The empty check keeps a row without an id from matching a profile that has none either.
  if (!s.guidsub.empty() && s.guidsub == own) {
    Log::Info("player guidsub eslesti");
    playerScoreLine = this;
    // A name given to SetPlayerDemoFile wins over the one in the list, so rebuilding the rows does
    // not lose it.
    if (!playerDemoFile.empty()) scoreData.demoFile = playerDemoFile;
  } else {
    Log::Info("player guidsub eslesmedi " + own + " != " + s.guidsub + " ");
  }
  if (auto* f = flag.get()) theme::SetPicture(f, s.flag.empty() ? "" : IdentityArt::FlagPicture(s.flag));
  if (auto* n = nick.get()) n->text = s.nick;
  if (auto* t = time.get()) t->text = s.time;
  // idx counts from zero and the place from one, so the first row shows 1.
  if (auto* r = txtRanking.get()) r->text = std::to_string(idx + 1);
  if (auto* r = imgRank.get()) theme::SetPicture(r, RankSpriteName(GameManagerHelpers::RankIndexBul(s.rank)));
  // Reads the copy rather than s, so a replaced demo name also brings up the button.
  if (auto* b = btnDemo.get()) b->gameObject()->SetActive(!scoreData.demoFile.empty());
  if (auto* m = verifiedMark.get()) m->gameObject()->SetActive(s.verified);
}

// Keeps the name even when the player has no row yet; setData picks it up when the row is built.
// If the row is already there, its button appears at once.
void ScoreBoxItem::SetPlayerDemoFile(const std::string& name) {
  playerDemoFile = name;
  if (auto* row = playerScoreLine.get()) {
    row->scoreData.demoFile = name;
    if (auto* b = row->btnDemo.get()) b->gameObject()->SetActive(true);
  }
}

void ScoreBoxItem::On_btnDemoClicked() {
  Log::Info("On_btnDemoClicked");
  Log::Info(scoreData.demoFile);
  if (auto* m = ScoreBoardManager::i())
    m->PlayRowDemo(scoreData.demoFile, txtRanking.get() ? txtRanking.get()->text : std::string());
}

// Inactive children are left out. UpdateScores deactivates old rows before destroying them, so
// they are not counted even if they are still attached.
std::vector<ScoreBoxItem*> GameScoreBoard::Rows() const {
  std::vector<ScoreBoxItem*> out;
  if (!ScoresContent) return out;
  for (auto* c : ScoresContent->children())
    if (auto* r = c->gameObject()->GetComponent<ScoreBoxItem>(); r && c->gameObject()->activeSelf()) out.push_back(r);
  return out;
}

// Rebuilds the whole list from the room's scores. Bad entries are logged and skipped, and a value
// that is not an array gives an empty board with its message.
void GameScoreBoard::UpdateScores(const Value& scores) {
  Log::Info("UpdateScores List");
  Log::Info(net::json::Dump(scores));
  if (!ScoresContent) return;
  // Loops over a copy of the child list, so changes to the children during the loop cannot upset
  // the iteration.
  for (auto* c : std::vector<engine::Transform*>(ScoresContent->children())) {
    c->gameObject()->SetActive(false);
    engine::Destroy(c->gameObject());
  }
  // The old row is on its way out, so the shared reference is dropped first. setData sets it again
  // if the new list holds the player; otherwise it stays empty.
  ScoreBoxItem::playerScoreLine.reset();
  // Counts the rows built, not the entries read: if the second of three entries is bad, the other
  // two get places 1 and 2.
  int idx = 0;
  if (scores.is_array()) {
    for (const Value& sc : scores) {
      if (!sc.is_object()) {
        Log::Error("sc null");
        continue;
      }
      ScoreData s;
      std::string error;
      if (!ParseScoreData(sc, s, error)) {
        Log::Warning("UpdateScores error:");
        Log::Warning(error);
        Log::Warning("scores[" + std::to_string(idx) + "]");
        continue;
      }
      // The same test as in setData, made earlier because the row's look is chosen when it is
      // created, before the item exists.
      const bool own = !s.guidsub.empty() && s.guidsub == Prefs::GuidSub();
      auto* row = theme::Row(ScoresContent, "ScoreBoxItem", rowWidth, own);
      auto* rt = row->transform();
      auto* item = row->AddComponent<ScoreBoxItem>();
      item->txtRanking = theme::Label(rt, "txtRanking", "", theme::kBody, ui::TextAnchor::MiddleCenter, theme::kLeft,
                                      Vec2(8, 0), Vec2(40, 36), idx == 0 ? theme::kGold : theme::kTextDim);
      item->flag = theme::Picture(rt, "flag", "", theme::kLeft, Vec2(56, 0), Vec2(42, 28));
      item->imgRank = theme::Picture(rt, "imgRank", "", theme::kLeft, Vec2(106, 0), Vec2(38, 38));
      auto* nick = theme::Label(rt, "nick", "", theme::kBody, ui::TextAnchor::MiddleLeft, theme::kLeft, Vec2(154, 0),
                                Vec2(320, 36));
      item->nick = nick;
      item->time = theme::Label(rt, "time", "", theme::kBody, ui::TextAnchor::MiddleRight, theme::kRight,
                                Vec2(-110, 0), Vec2(160, 36));
      // Left of the time, in the time's box: the right-aligned time never reaches it.
      item->verifiedMark = theme::Label(rt, "imgVerified", "✓", theme::kBody, ui::TextAnchor::MiddleCenter,
                                        theme::kRight, Vec2(-246, 0), Vec2(24, 36), theme::kGood);
      // The handler holds a Ref instead of a raw pointer and checks it on the click, so it does
      // nothing once the row is gone.
      item->btnDemo = theme::Button(rt, "btnDemo", "Demo", theme::kRight, Vec2(-8, 0), Vec2(90, 34),
                                    theme::ButtonKind::Secondary, [r = engine::Ref<ScoreBoxItem>(item)] {
                                      if (auto* it = r.get()) it->On_btnDemoClicked();
                                    });
      // An exception while filling one row is logged and the loop goes on. The row stays and still
      // takes its place number, since the counter moves on after the catch.
      try {
        item->setData(s, idx);
        // Runs after setData because the nick has to be in the label before it can be fitted.
        theme::FitText(nick);
      } catch (const std::exception& e) {
        Log::Warning("UpdateScores error:");
        Log::Warning(e.what());
        Log::Warning("setData");
      }
      ++idx;
    }
  }
  if (auto* e = emptyText.get()) e->gameObject()->SetActive(idx == 0);
}

// ---------------------------------------------------------------- own line

void ScoreBoxPlayerItem::HideRankingItems() {
  if (auto* g = imgRankingBg.get()) g->SetActive(false);
}

// A best time of "-" stands for none and leaves the field blank, as in UpdateRankingBox. The
// background, hidden when the board is built, is shown here.
void ScoreBoxPlayerItem::SetRanking(const std::string& besttime, const std::string& rank) {
  Log::Info("SetRanking");
  if (auto* g = imgRankingBg.get()) g->SetActive(true);
  if (auto* t = txtBestTime.get()) t->text = besttime == "-" ? "" : besttime;
  if (auto* t = txtRanking.get()) t->text = "#" + rank;
}

void ScoreBoxPlayerItem::Refresh() {
  if (auto* t = txtNick.get()) t->text = Prefs::ServerNick();
  if (auto* f = imgFlag.get()) theme::SetPicture(f, IdentityArt::FlagPicture(Prefs::SelectedFlag()));
}

// The player's nick stands in up to three places: the own line, the row in the list and the star
// panel. The row is missing when the player is not in the list.
void ScoreBoardManager::RefreshOwnNick() {
  if (auto* own = ScoreBoxPlayerItem::i()) own->Refresh();
  if (auto* row = ScoreBoxItem::playerScoreLine.get())
    if (auto* n = row->nick.get()) n->text = Prefs::ServerNick();
  if (auto* sp = starPanel.get())
    if (auto* t = sp->txtNick.get()) t->text = Prefs::ServerNick();
}

// ---------------------------------------------------------------- star panel, title

void StarPanelScoreBoard::OnEnable() {
  Reload();
  // A second pass shortly after opening picks up values stored just after the panel was enabled.
  Invoke(&StarPanelScoreBoard::Reload, 0.1f);
}

// Without an active map both times are -1, which shows as "-" with no stars lit. A GameState
// instance must exist, as it is used unchecked.
void StarPanelScoreBoard::Reload() {
  const auto& m = GameState::i()->ActiveMapScene;
  const float best = m ? Prefs::GetFloatDirect(m->mapBestPrefName(), -1) : -1;
  const float last = m ? Prefs::GetFloatDirect(m->mapLastrunPrefName(), -1) : -1;
  if (auto* t = txtTime.get()) t->text = last > 0 ? RenderTimeMS(last) : "-";
  if (auto* t = txtNick.get()) t->text = Prefs::ServerNick();
  shownStars = m ? ScoreStars(best, m->star2, m->star3) : 0;
  // Lights the images from the first on: with two stars, images 0 and 1 are active and 2 is
  // passive.
  for (size_t k = 0; k < starImages.size(); ++k)
    if (auto* s = starImages[k].get())
      theme::SetPicture(s, int(k) < shownStars ? "art/ui/star_active" : "art/ui/star_passive");
  if (auto* t = txtBestTime.get()) t->text = best > 0 ? RenderTimeMS(best) : "-";
  if (auto* a = avatarImg.get()) theme::SetPicture(a, IdentityArt::AvatarPicture(Prefs::SelectedAvatar()));
}

void ScoreboardCanvas::Start() {
  std::string s = MapIsimHelpers::MapIsimKisa();
  // Works byte by byte, with unsigned char because std::toupper is undefined for negative values
  // other than EOF.
  std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return char(std::toupper(c)); });
  if (auto* t = txt_mapisimKisa.get()) t->text = "<b>" + s + "</b> / " + lang::T("Best Times #Daily");
}
void ScoreboardCanvas::OnEnable() {
  // Set before the event, so a listener that reads isActive sees the new state; OnDisable keeps
  // the same order.
  isActive = true;
  OnEnabled.Invoke();
}
void ScoreboardCanvas::OnDisable() {
  isActive = false;
  OnDisabled.Invoke();
}

void ScoreBoardBoosterHeader::Update() {
  const char* want = advertsOn ? "Booster Video Ad" : "Booster";
  // Runs on each update, so the text is assigned only when it differs.
  if (auto* t = text.get(); t && t->text != want) t->text = want;
}

// ---------------------------------------------------------------- manager

void ScoreBoardManager::Start() {
  // The announcements, ranking box and board start hidden, and later calls bring them up one by
  // one.
  if (auto* g = goTxtKose.get()) g->SetActive(false);
  if (auto* g = goInfo.get()) g->SetActive(false);
  if (auto* g = m_PnlRankingBox.get()) g->SetActive(false);
  if (auto* g = goTxtOrta.get()) g->SetActive(false);
  if (auto* c = scoreboardCanvas.get()) c->SetActive(false);
  showing = false;
  // Developer switch "dev.boardView": the board opens on its "splits" or "speed" view (screenshots).
  const std::string view = engine::Settings::GetString("dev.boardView", "");
  // Any other setting leaves both flags false, which means the list of best times.
  splitsShown = view == "splits";
  speedShown = view == "speed";
}

// The routine may still be waiting for scores. Clearing the handle keeps later calls from stopping
// a routine that is already gone.
void ScoreBoardManager::OnDisable() {
  if (reload_) StopRoutine(reload_);
  reload_ = 0;
}

// Fills the own line, refreshes the current view, starts the wait for scores and only then
// activates the canvas, so the board appears with this run's figures. The rows follow when the
// list arrives.
void ScoreBoardManager::Show(int score) {
  shownScore = score;
  showing = true;
  if (auto* p = ScoreBoxPlayerItem::i()) {
    p->Refresh();
    if (auto* t = p->txtCurrTime.get()) t->text = TimeManager::hudTime.empty() ? "-" : TimeManager::hudTime;
    if (auto* t = p->txtResult.get())
      t->text = lang::F("{0}  ·  Score {1}", {lang::T(GameState::b_levelTamamlandi ? "Finished" : "Run over"),
                                               std::to_string(score)});
  }
  // Passes the current flags back in: the chosen view is kept, but its contents are rebuilt for
  // the new run.
  ShowView(splitsShown, speedShown);
  // Only one reload may wait at a time; two would compete for the same scoresChanged flag.
  if (reload_) StopRoutine(reload_);
  reload_ = StartRoutine(ReloadScoreboard());
  if (auto* c = scoreboardCanvas.get()) c->SetActive(true);
}

// Builds display text from split times in milliseconds, one row for each name. 25660 is rendered
// as 25.66 seconds, while a negative time or one past the end of its list becomes "-".
std::vector<ScoreBoardManager::SplitRow> ScoreBoardManager::SplitRows(const RunSplits& s) {
  std::vector<SplitRow> out;
  auto text = [](const std::vector<int>& v, size_t k) {
    return k < v.size() && v[k] >= 0 ? RenderTimeMS(float(v[k]) / 1000.0f) : std::string("-");
  };
  for (size_t k = 0; k < s.names.size(); ++k) {
    SplitRow r;
    r.name = s.names[k];
    r.run = text(s.run, k);
    r.best = text(s.best, k);
    // Without a difference the sign keeps its default. A difference of -120 gives sign -1, a run
    // ahead of the best, which FillSplits colours with kGood.
    if (auto d = s.Diff(k)) {
      r.diff = SplitDiffText(*d);
      r.sign = *d < 0 ? -1 : *d > 0 ? 1 : 0;
    } else {
      r.diff = "-";
    }
    out.push_back(std::move(r));
  }
  return out;
}

// Rebuilds the view from scratch, header included, since the header is a child of the same
// content. Without a RunSplits instance there are no rows and the empty message shows.
void ScoreBoardManager::FillSplits() {
  if (!splitsContent) return;
  for (auto* c : splitsContent->children()) engine::Destroy(c->gameObject());
  auto* s = RunSplits::i();
  const auto rows = s ? SplitRows(*s) : std::vector<SplitRow>{};
  using namespace theme;
  const float w = 750;
  // Header and rows share this function so that their columns line up. The columns span 14 to 314,
  // 320 to 460, 470 to 610 and 620 to 736, inside the width of 750.
  auto cells = [&](engine::Transform* t, const SplitRow& r, Vec4 dim) {
    Label(t, "name", r.name, kBody, ui::TextAnchor::MiddleLeft, kLeft, Vec2(14, 0), Vec2(300, 34), dim);
    Label(t, "run", r.run, kBody, ui::TextAnchor::MiddleRight, kLeft, Vec2(320, 0), Vec2(140, 34));
    Label(t, "best", r.best, kBody, ui::TextAnchor::MiddleRight, kLeft, Vec2(470, 0), Vec2(140, 34), kTextDim);
    Label(t, "diff", r.diff, kBody, ui::TextAnchor::MiddleRight, kLeft, Vec2(620, 0), Vec2(116, 34),
          r.sign < 0 ? kGood : r.sign > 0 ? kBad : kTextDim);
  };
  if (!rows.empty()) {
    auto* head = GameObject::Create("header", splitsContent);
    Place(head, kTopLeft, Vec2(0), Vec2(w, 34));
    cells(head->transform(), SplitRow{"Split", "This run", "Best", "+/-", 0}, kTextDim);
  }
  for (const auto& r : rows) cells(Row(splitsContent, "splitRow", w)->transform(), r, kText);
  if (auto* e = splitsEmpty.get()) e->gameObject()->SetActive(rows.empty());
}

// Passing false to either function leads back to the best times, because the other view is
// switched off as well.
void ScoreBoardManager::ShowSplits(bool on) { ShowView(on, false); }
void ScoreBoardManager::ShowSpeed(bool on) { ShowView(false, on); }

// Keeps at most one of the two flags set, with splits winning if both are asked for. The rows list
// shows when neither is set, so exactly one view is visible.
void ScoreBoardManager::ShowView(bool splits, bool speed) {
  splitsShown = splits;
  speedShown = speed && !splits;
  if (splitsShown) FillSplits();
  if (speedShown) FillSpeed();
  if (auto* g = splitsList.get()) g->SetActive(splitsShown);
  if (auto* g = speedView.get()) g->SetActive(speedShown);
  if (auto* g = rowsList.get()) g->SetActive(!splitsShown && !speedShown);
  // The caption names the view the next click leads to, not the one on screen.
  if (auto* b = btnSplits.get())
    if (auto* t = theme::Caption(b)) theme::SetText(t, lang::T(splitsShown ? "Best times" : "Splits"));
  if (auto* b = btnSpeed.get())
    if (auto* t = theme::Caption(b)) theme::SetText(t, lang::T(speedShown ? "Best times" : "Speed"));
}

void ScoreBoardManager::FillSpeed() {
  auto* g = speedGraph.get();
  if (!g) return;
  // Clearing comes before the check for data, so a run without a trace does not leave the previous
  // curves and labels standing.
  g->Clear();
  auto* tr = RunTrace::i();
  // A curve needs two points, so a single sample counts as no data.
  const bool has = tr && tr->run.speed.size() >= 2;
  if (auto* e = speedEmpty.get()) e->gameObject()->SetActive(!has);
  if (auto* t = speedTop.get()) t->text = "";
  if (auto* t = speedEnd.get()) t->text = "";
  if (!has) return;
  const SpeedTrace& run = tr->run;
  const SpeedTrace& best = tr->best;
  // The axis covers the longer of the two runs, so neither curve is cut off: 24.2 and 25.66
  // seconds give 25.66. A best trace with fewer than two samples counts as 0, and the floor of 1
  // keeps the range from being empty.
  const float duration = std::max({run.Duration(), best.speed.size() >= 2 ? best.Duration() : 0.0f, 1.0f});
  float top = 1;
  for (float v : run.speed) top = std::max(top, v);
  for (float v : best.speed) top = std::max(top, v);
  // A peak of 843 gives 900, and exactly 800 stays 800. Since top starts at 1, the axis never ends
  // below 100.
  top = std::ceil(top / 100) * 100;  // a round figure at the top of the axis
  g->xRange = Vec2(0, duration);
  g->yRange = Vec2(0, top);
  auto points = [](const SpeedTrace& t) {
    std::vector<Vec2> p(t.speed.size());
    // Samples are evenly spaced, so the time follows from the index: with a step of 0.1, sample 25
    // lies at 2.5 seconds.
    for (size_t k = 0; k < p.size(); ++k) p[k] = Vec2(float(k) * t.step, t.speed[k]);
    return p;
  };
  using namespace theme;
  // Grid lines at the quarters: a run of 40 seconds gets them at 10, 20 and 30.
  for (float f : {0.25f, 0.5f, 0.75f}) g->markers.push_back({duration * f, kPlotGrid, 1, 0, 1});
  if (auto* s = RunSplits::i())
    for (int ms : s->run)
      if (ms >= 0) g->markers.push_back({float(ms) / 1000.0f, Vec4(kGold.r, kGold.g, kGold.b, 0.8f), 2, 0, 1});
  // Jumps reach only 0.07 where the grid and split lines reach 1, so many jumps do not cover the
  // curves.
  for (float j : run.jumps) g->markers.push_back({j, kTextDim, 1.5f, 0, 0.07f});
  if (best.speed.size() >= 2) g->AddSeries(points(best), kPlotFaint, 2);
  g->AddSeries(points(run), kAccent, 2.5f);
  // Written from the same values as the axis ranges, so labels and curves agree.
  if (auto* t = speedTop.get()) t->text = std::to_string(int(top));
  if (auto* t = speedEnd.get()) t->text = RenderTimeMS(duration);
}

// Updates score and time on a board already built, without reloading the rows or changing the
// view.
void ScoreBoardManager::RefreshUI(int score) {
  shownScore = score;
  if (auto* p = ScoreBoxPlayerItem::i())
    if (auto* t = p->txtCurrTime.get()) t->text = TimeManager::hudTime;
  if (auto* b = m_ScoreBoard.get()) b->transform()->SetLocalScale(engine::Vec3(1));
}

// Stops the waiting routine too, so a list arriving while the board is hidden is not consumed
// here. If its flag is still up at the next Show, the new routine goes ahead without waiting for
// another list.
void ScoreBoardManager::Hide() {
  showing = false;
  if (auto* c = scoreboardCanvas.get()) c->SetActive(false);
  if (reload_) StopRoutine(reload_);
  reload_ = 0;
}

void ScoreBoardManager::HideScoreBoardButtons() {
  // Drops a delayed show that is still pending, which would otherwise bring the buttons back after
  // this call.
  CancelInvoke(&ScoreBoardManager::ShowScoreBoardButtons);
  if (auto* b = m_PnlScoreboardButtons.get()) b->SetActive(false);
}
void ScoreBoardManager::ShowScoreBoardButtons() {
  if (auto* b = m_PnlScoreboardButtons.get()) b->SetActive(true);
}
void ScoreBoardManager::ShowScoreBoardButtonsDelay(float seconds) {
  Invoke(&ScoreBoardManager::ShowScoreBoardButtons, seconds);
}

// Id 0 hides the picture on the own line. Another id outside the known range still shows one,
// because RankSpriteName maps it to picture 0.
void ScoreBoardManager::RankResmiDegistir(int rank_id) {
  rankPicture = rank_id;
  if (auto* p = ScoreBoxPlayerItem::i())
    if (auto* img = p->imgRank.get()) {
      img->gameObject()->SetActive(rank_id != 0);
      if (rank_id != 0) theme::SetPicture(img, RankSpriteName(rank_id));
    }
}

void ScoreBoardManager::SetCoinTexts(const std::string& total, const std::string& earnedText) {
  if (auto* t = txtCoinTotal.get()) t->text = total;
  if (auto* p = ScoreBoxPlayerItem::i())
    if (auto* t = p->txtSvAdd.get()) t->text = earnedText;
}

// Does nothing while the board is hidden, since Show starts a wait of its own. Otherwise a fresh
// wait replaces the running one.
void ScoreBoardManager::ReloadOnNextScores() {
  if (!showing) return;
  if (reload_) StopRoutine(reload_);
  reload_ = StartRoutine(ReloadScoreboard());
}

engine::Routine ScoreBoardManager::ReloadScoreboard() {
  Log::Info("ReloadScoreboard routine");
  // Goes straight on if the flag is already up. It is lowered before the data is read, so that the
  // next list can raise it again.
  co_await engine::Until{[] { return Network::scoresChanged; }};
  Network::scoresChanged = false;
  if (auto* g = GameScoreBoard::i()) g->UpdateScores(Network::scoresData2);
  Log::Info("Scoreboard Reloaded");
  // The routine ends here, so the handle is cleared to show that nothing is left to stop.
  reload_ = 0;
}

// Shows the place as "3 / 12". With "-" as best time, both the value and its caption are hidden.
void ScoreBoardManager::UpdateRankingBox(int rank, int count, const std::string& besttime) {
  if (auto* g = m_PnlRankingBox.get()) g->SetActive(true);
  const bool hasBest = besttime != "-";
  if (auto* t = m_txtBestTime.get()) {
    t->text = hasBest ? "[" + besttime + "]" : "";
    t->gameObject()->SetActive(hasBest);
  }
  if (auto* t = m_lblBesttime.get()) t->gameObject()->SetActive(hasBest);
  if (auto* t = m_txtRanking.get()) t->text = std::to_string(rank) + " / " + std::to_string(count);
}

void ScoreBoardManager::InfoGoster(const std::string& info, float sure, bool hide) {
  Log::Info("InfoGoster");
  if (auto* t = txtInfo.get()) t->text = info;
  if (auto* g = goInfo.get()) g->SetActive(true);
  // The timer of an earlier message must go, or it would close this one too soon. With hide false
  // the message stays until a later call and sure is not used.
  CancelInvoke(&ScoreBoardManager::infoKapat);
  if (hide) Invoke(&ScoreBoardManager::infoKapat, sure);
}

void ScoreBoardManager::infoKapat() {
  if (auto* g = goInfo.get()) g->SetActive(false);
}

// Puts the nick in the corner and in the centre; the other two arguments are ignored. The corner
// label stays, while the centre one goes after three seconds.
void ScoreBoardManager::MultiLevelSonuAyarla(const std::string& nick, double, int) {
  if (auto* t = txtKingKose.get()) t->text = nick;
  if (auto* t = txtKingOrta.get()) t->text = nick;
  if (auto* g = goTxtKose.get()) g->SetActive(true);
  if (auto* g = goTxtOrta.get()) g->SetActive(true);
  pending::OptionsInGameLink::RefreshHudVisibility();  // hidden interface stays hidden
  // Restarts the three seconds, so a second change shortly after the first gets its full time on
  // screen.
  CancelInvoke(&ScoreBoardManager::HideKingOrta);
  Invoke(&ScoreBoardManager::HideKingOrta, 3.0f);
}

void ScoreBoardManager::HideKingOrta() {
  if (auto* g = goTxtOrta.get()) g->SetActive(false);
}

// Refuses a name that is not plain before any download starts. placeText is captured by value
// because the callback can run after this function has returned.
void ScoreBoardManager::PlayRowDemo(const std::string& demoFile, const std::string& placeText) {
  if (!IsPlainDemoName(demoFile)) {
    Log::Error("demo name refused: " + demoFile);
    return;
  }
  StartRoutine(DemoLoadSave::DownloadJsonGz(demoFile, [placeText](std::shared_ptr<DemoData> demo) {
    Log::Info("playing demo");
    // Must come before PlayDemo, because the move there gives the demo away.
    FillDemoCanvas(*demo, placeText);
    if (auto* p = DemoPlayerInGame::i()) p->PlayDemo(std::move(demo));
  }));
}

// ---------------------------------------------------------------- scene

ScoreBoardManager* BuildScoreBoard(GameObject* managers) {
  using namespace theme;
  auto* sbm = managers->AddComponent<ScoreBoardManager>();

  // Room announcements live on the play view.
  auto* ann = Canvas("RoomAnnouncements", 5);
  auto* at = ann->transform();
  sbm->txtInfo = HudLabel(at, "txtInfo", "", kBody, ui::TextAnchor::MiddleCenter, kTop, Vec2(0, -80), Vec2(760, 44));
  // The object shown and hidden is the label's parent, so whatever else the parent holds goes
  // along with the text. The two king labels work the same way.
  sbm->goInfo = sbm->txtInfo.get()->transform()->parent()->gameObject();
  auto* kose = HudLabel(at, "txtKingKose", "", kSmall, ui::TextAnchor::MiddleRight, kTopRight, Vec2(-kPad, -kPad),
                        Vec2(300, 34));
  kose->color = kGold;
  sbm->txtKingKose = kose;
  sbm->goTxtKose = kose->transform()->parent()->gameObject();
  auto* orta = HudLabel(at, "txtKingOrta", "", kTitle, ui::TextAnchor::MiddleCenter, kCenter, Vec2(0, 150),
                        Vec2(760, 70));
  orta->color = kGold;
  sbm->txtKingOrta = orta;
  sbm->goTxtOrta = orta->transform()->parent()->gameObject();

  // The board.
  auto* canvasGo = Canvas("ScoreboardCanvas", 10);
  sbm->scoreboardCanvas = canvasGo;
  // Sits on the object that Show and Hide switch, so its enable and disable events follow the
  // board's visibility.
  auto* sc = canvasGo->AddComponent<ScoreboardCanvas>();
  Backdrop(canvasGo->transform());
  const Vec2 size(1200, 660);
  auto* board = Panel(canvasGo->transform(), "m_ScoreBoard", kCenter, Vec2(0), size, "Best Times #Daily");
  sbm->m_ScoreBoard = board;
  auto* bt = board->transform();
  // The panel makes its own title, which is looked up by name here so that ScoreboardCanvas::Start
  // can put the map's name in it.
  for (auto* c : bt->children())
    if (c->gameObject()->name == "title") sc->txt_mapisimKisa = c->gameObject()->GetComponent<ui::Text>();

  // Rows.
  auto* rows = managers->AddComponent<GameScoreBoard>();
  // The rows, the splits list and the speed view share one position and size, and ShowView
  // switches between them.
  auto list = MakeScrollList(bt, "ScoresContent", kTopLeft, Vec2(kPad, -64), Vec2(770, 430), "No scores yet today");
  rows->ScoresContent = list.content;
  rows->emptyText = list.empty;
  // Has to fit the list's 770 units; FillSplits uses the same 750 for its rows.
  rows->rowWidth = 750;
  list.SetEmpty(true);
  sbm->rowsList = list.scroll->gameObject();
  auto splits = MakeScrollList(bt, "SplitsContent", kTopLeft, Vec2(kPad, -64), Vec2(770, 430), "No splits on this map");
  sbm->splitsContent = splits.content;
  sbm->splitsEmpty = splits.empty;
  sbm->splitsList = splits.scroll->gameObject();
  sbm->splitsList.get()->SetActive(false);
  {
    auto* view = GameObject::Create("SpeedPlot", bt);
    Place(view, kTopLeft, Vec2(kPad, -64), Vec2(770, 430));
    auto* vt = view->transform();
    // The plot starts 36 units down to leave room for the caption and legend: 36 + 394 fills the
    // view's 430.
    auto* graph = LinePlot(vt, "plot", kTopLeft, Vec2(0, -36), Vec2(770, 394));
    sbm->speedGraph = graph;
    Label(vt, "lblSpeed", "Speed over the run (u/s)", kSmall, ui::TextAnchor::MiddleLeft, kTopLeft, Vec2(4, 0),
          Vec2(300, 30), kTextDim);
    SetText(Label(vt, "lblLegend", "", kSmall, ui::TextAnchor::MiddleRight, kTopRight, Vec2(-4, 0), Vec2(460, 30)),
            Colored(kAccent, lang::T("This run")) + "   " + Colored(kPlotFaint, lang::T("Best run")) + "   " +
                Colored(kGold, "| " + lang::T("splits")) + "   " + Colored(kTextDim, lang::T("ticks: jumps")));
    // Axis texts hang on the plot's parent, so their offsets count from the frame around the graph
    // and not from the whole view.
    auto* pt = graph->transform()->parent();
    sbm->speedTop = Label(pt, "txtTop", "", kSmall, ui::TextAnchor::UpperRight, kTopLeft, Vec2(4, -12), Vec2(48, 24),
                          kTextDim);
    Label(pt, "txtZero", "0", kSmall, ui::TextAnchor::LowerRight, kBottomLeft, Vec2(4, 30), Vec2(48, 24), kTextDim);
    Label(pt, "txtStart", "0:00", kSmall, ui::TextAnchor::UpperLeft, kBottomLeft, Vec2(56, 6), Vec2(100, 24),
          kTextDim);
    sbm->speedEnd = Label(pt, "txtEnd", "", kSmall, ui::TextAnchor::UpperRight, kBottomRight, Vec2(-14, 6),
                          Vec2(160, 24), kTextDim);
    sbm->speedEmpty = Label(pt, "txtNoSpeed", "No speed recorded for this run", kBody, ui::TextAnchor::MiddleCenter,
                            kCenter, Vec2(0), Vec2(600, 44), kTextDim);
    sbm->speedView = view;
    view->SetActive(false);
  }

  // The player's own line under the rows.
  auto* own = GameObject::Create("playerLineScoreboard", bt);
  // The lists end 494 units down (64 + 430), so starting at 504 leaves a gap of 10.
  Place(own, kTopLeft, Vec2(kPad, -504), Vec2(770, 72));
  auto* ownBg = own->AddComponent<ui::Image>();
  ownBg->color = kOwnRow;
  ownBg->cornerRadius = kRadius;
  auto* ot = own->transform();
  auto* pi = own->AddComponent<ScoreBoxPlayerItem>();
  pi->imgFlag = Picture(ot, "imgFlag", "", kLeft, Vec2(12, 0), Vec2(42, 28));
  pi->imgRank = Picture(ot, "imgRank", "", kLeft, Vec2(62, 0), Vec2(48, 48));
  pi->txtNick = Label(ot, "txtNick", "", kBody, ui::TextAnchor::UpperLeft, kLeft, Vec2(120, 12), Vec2(260, 30));
  pi->txtNick.get()->bold = true;
  pi->txtResult = Label(ot, "txtResult", "", kSmall, ui::TextAnchor::LowerLeft, kLeft, Vec2(120, -14), Vec2(260, 26),
                        kTextDim);
  Label(ot, "lblCurrTime", "This run", kSmall, ui::TextAnchor::UpperCenter, kLeft, Vec2(390, 12), Vec2(150, 24),
        kTextDim);
  pi->txtCurrTime = Label(ot, "txtCurrTime", "-", kHeading, ui::TextAnchor::LowerCenter, kLeft, Vec2(390, -10),
                          Vec2(150, 36));
  auto* rankingBg = GameObject::Create("imgRankingBg", ot);
  Place(rankingBg, kLeft, Vec2(550, 0), Vec2(130, 60));
  auto* rbImg = rankingBg->AddComponent<ui::Image>();
  rbImg->color = kPanelRaised;
  rbImg->cornerRadius = kRadius * 0.6f;
  pi->imgRankingBg = rankingBg;
  Label(rankingBg->transform(), "lblBest", "Best today", kSmall, ui::TextAnchor::UpperCenter, kTop, Vec2(0, -4),
        Vec2(120, 22), kTextDim);
  // A run time in the small size fits beside a two-digit place ("00:25.660  #12").
  pi->txtBestTime = Label(rankingBg->transform(), "txtBestTime", "", kSmall, ui::TextAnchor::MiddleLeft, kBottomLeft,
                          Vec2(6, 6), Vec2(84, 28));
  pi->txtRanking = Label(rankingBg->transform(), "txtRanking", "", kBody, ui::TextAnchor::MiddleRight, kBottomRight,
                         Vec2(-6, 6), Vec2(40, 28), kGold);
  pi->txtSvAdd = Label(ot, "txtSvAdd", "", kBody, ui::TextAnchor::MiddleRight, kRight, Vec2(-12, 0), Vec2(76, 36),
                       kGold);
  // Stays hidden until SetRanking has a place to show.
  pi->HideRankingItems();

  // Right column: star panel, ranking box, coins.
  auto* stars = GameObject::Create("StarPanelScoreBoard", bt);
  Place(stars, kTopRight, Vec2(-kPad, -64), Vec2(370, 250));
  auto* stImg = stars->AddComponent<ui::Image>();
  stImg->color = kPanelRaised;
  stImg->cornerRadius = kRadius;
  auto* st = stars->transform();
  auto* sp = stars->AddComponent<StarPanelScoreBoard>();
  sp->avatarImg = Picture(st, "avatarImg", "", kTopLeft, Vec2(kPad, -kPad), Vec2(80, 80));
  sp->txtNick = Label(st, "txtNick", "", kHeading, ui::TextAnchor::MiddleLeft, kTopLeft, Vec2(116, -30), Vec2(236, 40));
  sp->txtNick.get()->bold = true;
  Label(st, "lblTime", "Last run", kSmall, ui::TextAnchor::MiddleLeft, kTopLeft, Vec2(kPad, -120), Vec2(150, 26),
        kTextDim);
  sp->txtTime = Label(st, "txtTime", "-", kBody, ui::TextAnchor::MiddleRight, kTopRight, Vec2(-kPad, -120),
                      Vec2(180, 26));
  Label(st, "lblBestTime", "Best", kSmall, ui::TextAnchor::MiddleLeft, kTopLeft, Vec2(kPad, -152), Vec2(150, 26),
        kTextDim);
  sp->txtBestTime = Label(st, "txtBestTime", "-", kBody, ui::TextAnchor::MiddleRight, kTopRight, Vec2(-kPad, -152),
                          Vec2(180, 26), kGold);
  // Centres the three stars at offsets -70, 0 and 70. They are stored from left to right, the
  // order in which Reload lights them.
  for (int k = 0; k < 3; ++k)
    sp->starImages.emplace_back(
        Picture(st, "star" + std::to_string(k), "art/ui/star_passive", kBottom, Vec2(float(k - 1) * 70, 14), Vec2(56, 56)));
  sbm->starPanel = sp;

  auto* box = GameObject::Create("m_PnlRankingBox", bt);
  // The star panel ends at 314 (64 + 250), which leaves 12 units above this box.
  Place(box, kTopRight, Vec2(-kPad, -326), Vec2(370, 110));
  auto* boxImg = box->AddComponent<ui::Image>();
  boxImg->color = kPanelRaised;
  boxImg->cornerRadius = kRadius;
  auto* bxt = box->transform();
  Label(bxt, "lblRanking", "Today's place", kSmall, ui::TextAnchor::MiddleLeft, kTopLeft, Vec2(kPad, -10),
        Vec2(200, 26), kTextDim);
  sbm->m_txtRanking = Label(bxt, "m_txtRanking", "", kHeading, ui::TextAnchor::MiddleLeft, kBottomLeft,
                            Vec2(kPad, 14), Vec2(180, 44));
  sbm->m_lblBesttime = Label(bxt, "m_lblBesttime", "Best today", kSmall, ui::TextAnchor::MiddleRight, kTopRight,
                             Vec2(-kPad, -10), Vec2(150, 26), kTextDim);
  sbm->m_txtBestTime = Label(bxt, "m_txtBestTime", "", kHeading, ui::TextAnchor::MiddleRight, kBottomRight,
                             Vec2(-kPad, 14), Vec2(180, 44), kGold);
  sbm->m_PnlRankingBox = box;

  Picture(bt, "coinIcon", "art/ui/coin", kTopRight, Vec2(-330, -452), Vec2(36, 36));
  sbm->txtCoinTotal = Label(bt, "txtCoinTotal", "", kHeading, ui::TextAnchor::MiddleLeft, kTopRight, Vec2(-kPad, -450),
                            Vec2(300, 40), kGold);

  // Buttons.
  auto* buttons = GameObject::Create("m_PnlScoreboardButtons", bt);
  Place(buttons, kBottom, Vec2(0, kPad), Vec2(size.x - 2 * kPad, kButtonHeight));
  // The four buttons stand 240 apart and are 220 wide, leaving gaps of 20. Their handlers look the
  // manager up on the click, so they hold no pointer that could go stale.
  Button(buttons->transform(), "btnTryAgain", "Try again", kCenter, Vec2(-360, 0), Vec2(220, kButtonHeight),
         ButtonKind::Primary, [] {
           if (auto* b = ButonManager::i()) b->OnTryAgain();
         });
  Button(buttons->transform(), "btnLeave", "Leave", kCenter, Vec2(-120, 0), Vec2(220, kButtonHeight),
         ButtonKind::Secondary, [] {
           if (auto* b = ButonManager::i()) b->OnMainMenu();
         });
  sbm->btnSplits = Button(buttons->transform(), "btnSplits", "Splits", kCenter, Vec2(120, 0), Vec2(220, kButtonHeight),
                          ButtonKind::Secondary, [] {
                            // Reads the flag at the moment of the click, so one button both opens
                            // the view and returns to the best times.
                            if (auto* m = ScoreBoardManager::i()) m->ShowSplits(!m->splitsShown);
                          });
  sbm->btnSpeed = Button(buttons->transform(), "btnSpeed", "Speed", kCenter, Vec2(360, 0), Vec2(220, kButtonHeight),
                         ButtonKind::Secondary, [] {
                           if (auto* m = ScoreBoardManager::i()) m->ShowSpeed(!m->speedShown);
                         });
  sbm->m_PnlScoreboardButtons = buttons;
  return sbm;
}

}  // namespace game
