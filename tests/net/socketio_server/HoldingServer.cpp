/*
 * Runs a one-thread server whose "hold" handler blocks on a shared future until Release() fulfils
 * the promise; the other handlers only bump atomics the test reads from its own thread.
 */
#include "HoldingServer.h"

#include <future>

#include "net/socketio/Server.h"

using net::socketio::Ack;
using net::socketio::Json;
using net::socketio::SocketPtr;

struct HoldingServer::Impl {
  std::promise<void> release;
  // Must stay below release, whose future it takes while being initialised. Shared, so each "hold"
  // can wait on it, and one sent after the release returns at once.
  std::shared_future<void> released = release.get_future().share();
  std::unique_ptr<net::socketio::Server> server;
};

HoldingServer::HoldingServer() : impl_(std::make_unique<Impl>()) {
  net::socketio::ServerOptions o;
  o.address = "127.0.0.1";
  o.threads = 1;
  impl_->server = std::make_unique<net::socketio::Server>(o);
  impl_->server->Root().OnConnection([this](const SocketPtr& s) {
    s->On("hold", [this](const SocketPtr&, const Json&, const Ack&) {
      holding = true;
      impl_->released.wait();
    });
    s->On("big", [this](const SocketPtr&, const Json&, const Ack&) { ++big; });
    s->On("v", [this](const SocketPtr&, const Json&, const Ack&) { ++volatileSeen; });
    s->On("end", [this](const SocketPtr&, const Json&, const Ack&) { ++ends; });
  });
  impl_->server->Start();
}

HoldingServer::~HoldingServer() {
  // A handler may still be blocked in wait() on the server's only thread; let it go before the
  // server is destroyed.
  Release();
  impl_->server.reset();
}

std::uint16_t HoldingServer::Port() const { return impl_->server->Port(); }

void HoldingServer::Release() {
  // A second set_value throws, and the destructor calls this again after a test that has already
  // released.
  try {
    impl_->release.set_value();
  } catch (const std::future_error&) {
    // released already
  }
}
