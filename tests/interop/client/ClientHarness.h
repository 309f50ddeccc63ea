#pragma once
// What the interop tests share: the test thread as the "main thread" draining
// handlers, and a probe recording what a client reported, in order.
#include <gtest/gtest.h>

#include <chrono>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "net/socketio/Client.h"

namespace skarv::test {

using net::socketio::Client;
using net::socketio::Error;
using net::socketio::Event;
using namespace std::chrono_literals;

// The test thread plays the main thread: handlers run only when it drains.
struct MainQueue {
  std::mutex mu;
  std::deque<std::function<void()>> items;
  std::thread::id mainThread = std::this_thread::get_id();
  bool offThread = false;  // set when a handler ever ran elsewhere

  net::Executor Executor() {
    return [this](std::function<void()> f) {
      std::lock_guard lock(mu);
      items.push_back([this, f = std::move(f)] {
        if (std::this_thread::get_id() != mainThread) offThread = true;
        f();
      });
    };
  }
  void Drain() {
    std::deque<std::function<void()>> run;
    {
      std::lock_guard lock(mu);
      run.swap(items);
    }
    for (auto& f : run) f();
  }
  // Drains until pred holds; the limit only keeps a broken build from hanging.
  bool WaitFor(const std::function<bool()>& pred, std::chrono::milliseconds limit = 15s) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < end) {
      Drain();
      if (pred()) return true;
      std::this_thread::sleep_for(2ms);
    }
    Drain();
    return pred();
  }
  // Keeps draining for a while (used to show that something does NOT happen).
  void Settle(std::chrono::milliseconds d) { WaitFor([] { return false; }, d); }
};

// Records what a client reports, in order.
struct Probe {
  std::vector<std::string> log;  // "connect", "disconnect:<reason>", "error:<code>:<message>"
  std::vector<Event> events;
  int connects = 0;
  std::vector<Error> errors;

  void Attach(Client& c, const std::vector<std::string>& names) {
    c.OnConnect([this] {
      ++connects;
      log.push_back("connect");
    });
    c.OnDisconnect([this](const std::string& reason) { log.push_back("disconnect:" + reason); });
    c.OnError([this](const Error& e) {
      errors.push_back(e);
      log.push_back("error:" + std::to_string(static_cast<int>(e.code)) + ":" + e.message);
    });
    for (const auto& n : names) c.On(n, [this](const Event& e) { events.push_back(e); });
  }
  std::vector<Event> Named(const std::string& name) const {
    std::vector<Event> out;
    for (const auto& e : events)
      if (e.name == name) out.push_back(e);
    return out;
  }
  size_t Count(const std::string& name) const { return Named(name).size(); }
  bool Logged(const std::string& prefix) const {
    for (const auto& l : log)
      if (l.rfind(prefix, 0) == 0) return true;
    return false;
  }
};

}  // namespace skarv::test
