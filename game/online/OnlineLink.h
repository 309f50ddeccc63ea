#pragma once
// Wiring of the online client into the rest of the game: the level code's room
// client stand-in, the level shell, the persistent scene and the server choice of
// `skarv play --map X`.
#include <string>

namespace game {

// Points the level code's room-client calls (finish, traps, animation sync) at
// Network::i(), and Network's hooks at the level (coin total, run statistics,
// network traps). Safe to call more than once.
void LinkOnlineToLevel();

// From now on every load of the level shell "game2" gets a Network and a position
// sender for the body tagged "Player". Safe to call more than once.
void EnableOnlineInLevelShell();

// Creates the process-wide configuration components (configuration and server list
// fetch with retry, update check, online totals, info base probe) on one object of
// the persistent scene. Call once, e.g. from the "DontDestroys" scene's builder.
void AddPersistentOnlineObjects();

// Asks the information service which server hosts `serverMapName` and sets
// GameState::ServerURL / ServerName from the first answer, as the main menu's map
// choice does. Waits (draining the main-thread queue) at most `timeoutSeconds`.
// Returns 0 when a server was chosen, 3 when every server is full, 1 when the
// service did not answer (the last known server stays).
int ChooseServerForMap(const std::string& serverMapName, double timeoutSeconds = 10);

}  // namespace game
