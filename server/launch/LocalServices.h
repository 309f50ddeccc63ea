#pragma once
// Runs the local service stack as a child process (`skarv-server`), for programs
// that also hold the HTTP client: the networking library's HTTP server and HTTP
// client cannot share one binary, so the game starts its local stack this way.
// Depends on nothing but the engine log.
//
//   server::LocalServices local({.dataDir = dataFolder + "/services"});
//   if (!local.Start(&error)) ...   // ports in local.GamePort() ...
#include <chrono>
#include <cstdint>
#include <memory>
#include <string>

namespace server {

struct LaunchOptions {
  std::string binary;   // skarv-server; empty: beside this executable, then ../server/, then PATH
  std::string dataDir;  // empty: the program's own default
  std::string bind = "127.0.0.1";
  int gamePort = 8888, friendsPort = 8889, httpPort = 60007;  // 0 picks free ports
};

class LocalServices {
 public:
  explicit LocalServices(LaunchOptions options = {});
  ~LocalServices();  // Stop()
  LocalServices(const LocalServices&) = delete;
  LocalServices& operator=(const LocalServices&) = delete;

  // Starts the child and waits until all three services listen. False with an error
  // text (binary missing, a port taken, time-out); the child is gone then.
  bool Start(std::string* error = nullptr, std::chrono::milliseconds timeout = std::chrono::seconds(15));
  // SIGTERM, up to 5 s for a clean stop, then SIGKILL.
  void Stop();
  bool Running() const;

  std::uint16_t GamePort() const;
  std::uint16_t FriendsPort() const;
  std::uint16_t HttpPort() const;

  // The binary Start would run (for messages); empty when none is found.
  static std::string FindBinary(const std::string& configured);

  struct Impl;

 private:
  std::unique_ptr<Impl> impl_;
};

}  // namespace server
