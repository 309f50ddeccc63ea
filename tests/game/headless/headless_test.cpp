#include <gtest/gtest.h>

#include <cstdlib>
#include <iostream>
#include <sstream>

#include <nlohmann/json.hpp>

#include "../support/PrefFixture.h"
#include "game/app/Headless.h"
#include "game/level/MapSceneList.h"

using namespace game;

class HeadlessTest : public PrefTest {
 protected:
  nlohmann::json Run(HeadlessOptions o, int expectRc = 0) {
    std::ostringstream out, err;
    int rc = RunHeadlessMap(o, out, err);
    EXPECT_EQ(rc, expectRc) << err.str();
    lastErr = err.str();
    if (getenv("SKARV_TRACE")) std::cerr << lastErr;
    if (rc != 0) return {};
    return nlohmann::json::parse(out.str());
  }
  std::string lastErr;
};

TEST_F(HeadlessTest, BotFinishesStarlight) {
  HeadlessOptions o;
  o.map = "Speedrun-Starlight";
  o.bot = true;
  o.seconds = 90;
  o.traceEvery = getenv("SKARV_TRACE") ? 10 : 0;
  auto r = Run(o);
  std::cout << r.dump(1) << "\n";
  EXPECT_TRUE(r["finished"].get<bool>());
}

TEST_F(HeadlessTest, DISABLED_Probe) {
  HeadlessOptions o;
  o.map = getenv("SKARV_MAP") ? getenv("SKARV_MAP") : "Speedrun-Starlight";
  if (getenv("SKARV_INPUT")) o.inputFile = getenv("SKARV_INPUT");
  o.bot = o.inputFile.empty();
  o.seconds = getenv("SKARV_SECONDS") ? std::stof(getenv("SKARV_SECONDS")) : 10;
  o.traceEvery = getenv("SKARV_TRACE") ? std::stoi(getenv("SKARV_TRACE")) : 0;
  auto r = Run(o);
  std::cout << r.dump() << "\n";
}
