#pragma once
// The whole service stack in one object: store, game/menu server, friends server
// and the HTTP services, each optional. `skarv-server` runs one; the game starts
// one in-process when it is given no service settings.
//
//   server::Settings s;  s.dataDir = "/tmp/skarv";
//   server::Stack stack(s);
//   if (!stack.Start(&error)) ...;
//   ... stack.Stop();
#include <cstdint>
#include <memory>
#include <string>

#include "server/core/Clock.h"
#include "server/services/Settings.h"

namespace server {

class Stack {
 public:
  // `clock` (optional, must outlive the stack) replaces the system clock.
  explicit Stack(Settings settings, const Clock* clock = nullptr);
  ~Stack();
  Stack(const Stack&) = delete;
  Stack& operator=(const Stack&) = delete;

  // Opens the store (creating it on first start) and starts the services the
  // settings ask for. False with an error text when anything cannot start; then
  // nothing keeps running.
  bool Start(std::string* error = nullptr);
  // Stops every service and closes the store; safe to call twice.
  void Stop();
  bool Running() const;

  // Bound ports (a setting of 0 picks a free one); 0 for a service not running.
  std::uint16_t GamePort() const;
  std::uint16_t FriendsPort() const;
  std::uint16_t HttpPort() const;
  std::uint16_t MetricsPort() const;  // health and metrics; 0 when not served
  const Settings& Effective() const;  // settings with the bound ports filled in
  std::string StorePath() const;      // the SQLite file, or "PostgreSQL"

  // Operator pushes to every game-server connection.
  void PushInfo(const std::string& msg, double seconds = 10, bool hide = true);
  void PushNotification(const std::string& text);
  // Operator line in the chat of every map room.
  void PushChatInfo(const std::string& text);
  // Operator reset of an account's key (see Accounts::ResetKey). False when unknown.
  bool ResetKey(const std::string& u_publicid);

  struct Impl;

 private:
  std::unique_ptr<Impl> impl_;
};

}  // namespace server
