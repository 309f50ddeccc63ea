/*
 * Takes a race press from click to map: rank gate, loading panel, a two-second wait, a service
 * request, then a drawn map handed to the main menu. A failed request or an empty draw takes the
 * panel down again. clickedCheck guards the whole path against a second press.
 */
#include "game/menus/RaceButton.h"
#include "game/ui/Lang.h"

#include "engine/core/Log.h"
#include "game/config/ConfigApi.h"
#include "game/config/Util.h"
#include "game/level/Ranks.h"
#include "game/menus/MainMenuScript.h"
#include "game/menus/MenuScenes.h"

namespace game {

bool RaceButton::Available() { return bool(drawMap) && MenuScenes::online; }

void RaceButton::Start() {
  rank_id = GameManagerHelpers::RankIndexBul(GameManagerHelpers::RankBelirle());
  if (auto* l = raceLoadingCanvas.get()) l->SetActive(false);
  if (auto* m = MainMenuScript::i()) m->RaceButtonsGuncelle();  // the lock shows with the buttons
}

// The flag is set before the rank test, so a press refused for rank also counts as the one press.
void RaceButton::Press(OyunMode mode, const std::string& what) {
  if (clickedCheck) return;
  clickedCheck = true;
  engine::Log::Info(what);
  if (rank_id < 3) {
    engine::Log::Info(what + " low rank");
    if (auto* m = MainMenuScript::i()) m->InfoGoster(lang::T("Races open at the rank Silver III"), 3, true);
    return;
  }
  if (auto* l = raceLoadingCanvas.get()) l->SetActive(true);
  if (auto* t = raceLoadText.get()) {
    t->text = lang::T("Looking for a race...");
    t->color = engine::Vec4(1);
  }
  oyunMode = mode;
  Invoke(&RaceButton::CheckService, 2);
}

void RaceButton::CheckService() { StartRoutine(Check()); }

engine::Routine RaceButton::Check() {
  net::http::Request www;
  www.url = ConfigApi::urlMainConfig();
  Util::AddInfoHeaders(www);
  www.timeout = std::chrono::milliseconds(10000);
  auto pending = GameHttp().Send(std::move(www));
  net::http::Response r = co_await engine::Await(pending);
  // Only the success of the request matters; the body is not read.
  if (!r.ok) {
    engine::Log::Error("Race service check: " + r.error);
    if (auto* t = raceLoadText.get()) {
      t->color = engine::Vec4(1, 0, 0, 1);
      t->text = lang::T("Server issue. Please check your internet connection or try again later.");
    }
    // The red message stays readable for three seconds before the panel goes.
    Invoke(&RaceButton::HideLoading, 3);
    co_return;
  }
  // An unset drawMap and a draw without a result both become nullopt, so one branch ends both.
  mapScene = drawMap ? drawMap(oyunMode) : std::nullopt;
  if (!mapScene) {
    engine::Log::Warning("Race: no map of that mode in the catalogue");
    HideLoading();
    co_return;
  }
  if (auto* m = MainMenuScript::i()) m->OnRaceModeClicked(*mapScene);
}

void RaceButton::HideLoading() {
  if (auto* l = raceLoadingCanvas.get()) l->SetActive(false);
}

}  // namespace game
