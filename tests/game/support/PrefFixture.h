/*
 * Gives each test its own preference database in a temporary folder. SetUp opens the store before
 * pointing CachedPrefs at it, and TearDown detaches CachedPrefs before the store is destroyed, so
 * the cache never holds a dangling pointer.
 */
#pragma once
// A fresh preference store in a temp folder behind CachedPrefs, and fresh game state.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "engine/platform/PrefStore.h"
#include "game/core/GameState.h"
#include "game/profile/CachedPrefs.h"

struct TempFolder {
  std::filesystem::path path;
  TempFolder() {
    std::string tmpl = (std::filesystem::temp_directory_path() / "skarv-game-XXXXXX").string();
    path = mkdtemp(tmpl.data());
  }
  ~TempFolder() {
    // The error_code form reports failure without throwing, which a destructor must not do.
    std::error_code ec;
    std::filesystem::remove_all(path, ec);
  }
};

class PrefTest : public ::testing::Test {
 protected:
  void SetUp() override {
    store = std::make_unique<engine::PrefStore>(dir.path / "prefs.sqlite");
    game::CachedPrefs::SetStore(store.get());
    game::CachedPrefs::RuntimeInit();
    game::GameState::ResetForTests();
  }
  void TearDown() override {
    game::CachedPrefs::SetStore(nullptr);
    game::CachedPrefs::ResetPrefCache();
    store.reset();
  }
  // Declared before the store, so it is destroyed after it and the folder outlives the open
  // database.
  TempFolder dir;
  std::unique_ptr<engine::PrefStore> store;
};
