/*
 * Gives the core tests a component that logs its callbacks and a fixture that steps the runtime. A
 * test creates objects, calls Frames and compares Calls() with the expected sequence, clearing it
 * between phases. Include gtest before this header.
 */
#pragma once
// Records lifecycle calls in one shared list, so order across objects is visible.
#include <string>
#include <vector>

#include "engine/core/GameObject.h"
#include "engine/core/Runtime.h"
#include "engine/core/Scene.h"
#include "engine/core/Time.h"

inline std::vector<std::string>& Calls() {
  static std::vector<std::string> c;
  return c;
}

class Probe : public engine::Component {
 public:
  explicit Probe(std::string id = "") : id_(std::move(id)) {}
  void Awake() override { Rec("Awake"); }
  void OnEnable() override { Rec("OnEnable"); }
  void Start() override { Rec("Start"); }
  void Update() override {
    if (logUpdates) Rec("Update");
  }
  void FixedUpdate() override {
    if (logUpdates) Rec("FixedUpdate");
  }
  void LateUpdate() override {
    if (logUpdates) Rec("LateUpdate");
  }
  void OnDisable() override { Rec("OnDisable"); }
  void OnDestroy() override { Rec("OnDestroy"); }
  // Off by default, so per-frame entries do not crowd out the lifecycle ones.
  bool logUpdates = false;

 private:
  void Rec(const char* what) { Calls().push_back(id_ + ":" + what); }
  std::string id_;
};

// Each test starts from an empty world with fresh clocks.
class EngineTest : public ::testing::Test {
 protected:
  // The list is cleared after the reset, because tearing down leftover probes can add entries.
  void SetUp() override {
    engine::Runtime::Get().Reset();
    Calls().clear();
  }
  void TearDown() override { engine::Runtime::Get().Reset(); }
  // The default of 0.02 gives one fixed step per frame.
  static void Frames(int n, float dt = 0.02f) {
    for (int i = 0; i < n; ++i) engine::Runtime::Get().Frame(dt);
  }
};
