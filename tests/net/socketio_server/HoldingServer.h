#pragma once
// A Socket.IO server (ours) for client tests, kept behind a small interface so a test
// file can include the client's header: "hold" stops the server's only thread until
// Release(), so nothing is read meanwhile; "big", "v" and "end" are counted.
#include <atomic>
#include <cstdint>
#include <memory>

struct HoldingServer {
  HoldingServer();
  ~HoldingServer();
  std::uint16_t Port() const;
  void Release();
  std::atomic<bool> holding{false};
  std::atomic<int> big{0}, volatileSeen{0}, ends{0};

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};
