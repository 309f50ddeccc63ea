#pragma once
// Fetches the main configuration document and the game server list at start,
// applies them to process-wide state and retries until both have arrived. Lives
// for the whole process in the persistent scene; a second one destroys itself.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/core/Component.h"
#include "engine/core/Event.h"
#include "engine/core/Instance.h"

namespace game {

// State of one remote request, as the connection screen shows it.
enum class ConnectionStatus : int32_t { Unset = 0, Wait = 1, Success = 2, Fail = 3 };

// One advertising unit set of the configuration's "ids".
struct ResultReklamId {
  int freq = 0;
  std::string alias;
  std::string andbanner, andinters, andreward, iosbanner, iosinters, iosreward;
  int freq2 = 0;  // running sum of the weights up to and including this set
};

class WebReklamId : public engine::Component, public engine::Instance<WebReklamId> {
 public:
  static inline ConnectionStatus getConfigStatus = ConnectionStatus::Unset;
  static inline std::string getConfigErrorMessage;
  static inline ConnectionStatus getServersStatus = ConnectionStatus::Unset;
  static inline std::string getServersErrorMessage;
  static inline bool skarvConfigFetched = false;
  static inline bool menuRandomSocketServerFetched = false;
  static inline std::optional<ResultReklamId> randomReklam;
  static inline std::vector<ResultReklamId> reklamIds;

  // Raised after the main configuration has been applied.
  static inline engine::Event<> OnJsonUpdated;
  // Raised after a server list has been applied (the server list screen rebuilds).
  static inline engine::Event<> OnServersUpdated;

  bool ready = false;   // main configuration applied
  bool ready2 = false;  // server list applied

  void Awake() override;
  void Start() override;
  void OnDestroy() override;

  void getRandomReklam();  // (re)starts the configuration fetch
  void getServers();       // (re)starts the server list fetch
  void ReklamIdGetirKontrol();

  // Parses and applies a configuration document. On a parse error or a value of the
  // wrong type nothing is applied and `error` says why. `draw(n)` picks 0..n-1.
  static bool ApplyMainConfig(std::string_view body, std::string* error,
                              const std::function<int(int)>& draw = {});
  // Parses and applies a server list; true when it was applied.
  static bool ApplyServerList(std::string_view body, std::string* error,
                              const std::function<int(int)>& draw = {});

  static void ResetForTests();

 private:
  engine::Routine RoutineGetConfig();
  engine::Routine RoutineGetInfoServers();
  engine::RoutineId configRoutine_ = 0, serversRoutine_ = 0;
};

}  // namespace game
