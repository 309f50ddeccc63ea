/*
 * Gathers the ghost bodies of a race and decides whether it can go on. GenerateNewGhost requests a
 * file, and its callback either counts a failure or passes the file to AddGhost, which fills
 * AllGhosts. In race mode Start schedules GhostFail, which raises OnRaceLobby or leads to
 * OpenMenu; StartAllGhosts sets the collected bodies moving.
 */
#include "game/ghosts/GhostGenerator.h"

#include "engine/core/GameObject.h"
#include "engine/core/Log.h"
#include "engine/core/Scene.h"
#include "engine/core/Time.h"
#include "game/core/GameState.h"
#include "game/ghosts/GhostPlayer.h"
#include "game/ghosts/GhostService.h"

namespace game {

using engine::Log;

void GhostGenerator::Start() {
  if (GameState::raceMode) Invoke(&GhostGenerator::GhostFail, 3.0f);
}

void GhostGenerator::GenerateNewGhost(const std::string& ghostId) {
  auto* fetcher = GhostFetcher::i();
  if (!fetcher) fetcher = gameObject()->AddComponent<GhostFetcher>();
  ++requested;
  fetcher->GetGhost(ghostId, [this](std::optional<GetGhostPayload> file, std::optional<std::string>) {
    if (!file) {
      ++failed;
      return;
    }
    AddGhost(std::move(*file));
  });
}

GhostPlayer* GhostGenerator::AddGhost(GetGhostPayload file) {
  auto* g = GhostPlayer::Create("GhostPlayer" + std::to_string(AllGhosts.size()));
  AllGhosts.emplace_back(g);
  g->gd = std::move(file.ghost);
  // Shown where the recording begins until "GO".
  if (!g->gd.moves.empty()) g->transform()->SetPosition(g->gd.moves.front().Position());
  // Activated last, once gd and the position are set, because GhostPlayer::Start reads both.
  g->gameObject()->SetActive(true);
  return g;
}

void GhostGenerator::StartAllGhosts() {
  started = true;
  for (auto& r : AllGhosts)
    if (auto* g = r.get()) g->PlayGhost(0);
}

int GhostGenerator::Alive() const {
  int n = 0;
  // The references are tested because finished ghosts destroy their own objects in MoveStep.
  for (auto& r : AllGhosts)
    if (auto* g = r.get(); g && !g->gameObject()->IsDestroyPending()) ++n;
  return n;
}

void GhostGenerator::GhostFail() {
  checked = true;
  // At least three bodies are needed, so two call the race off.
  if (AllGhosts.size() > 2) {
    enough = true;
    OnRaceLobby.Invoke();
    return;
  }
  Log::Warning("GhostGenerator: " + std::to_string(AllGhosts.size()) + " ghosts after 3 s, the race is off");
  if (auto* c = ghostFailCanvas.get()) c->SetActive(true);
  OnRaceAbandoned.Invoke();
  Invoke(&GhostGenerator::OpenMenu, 3.0f);
}

void GhostGenerator::OpenMenu() {
  // Cleared before the load, so a generator starting afterwards does not schedule the check again.
  GameState::raceMode = false;
  if (engine::SceneManager::HasBuilder(GameState::MainMenuSceneName))
    engine::SceneManager::LoadScene(GameState::MainMenuSceneName);
  else
    Log::Warning("GhostGenerator: no main menu scene in this build");
}

}  // namespace game
