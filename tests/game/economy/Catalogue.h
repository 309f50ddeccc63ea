#pragma once
// Small catalogues for the economy tests, and the game's own catalogue.
#include <memory>

#include "game/economy/InventoryHelpers.h"
#include "game/economy/ItemBilgi.h"

// `knives` knives (40 at least, so the spinners exist), `gloves` gloves, 3 capes,
// 3 effects, 2 race animations; every price 100 * (index + 1) but cape 0 and
// effect 0, which are free.
inline game::ItemBilgi SmallCatalogue(int knives = 40, int gloves = 4) {
  game::ItemBilgi c;
  c.IsimlerBaseTekil = {"Bayonet", "Spinner"};
  for (int i = 0; i < knives; ++i) {
    const bool spinner = game::itemid::IsSpinner(i);
    c.IsimlerBase.push_back(spinner ? "Spinner" : "Bayonet");
    c.Isimler.push_back("finish" + std::to_string(i));
    c.Fiyatlar.push_back(100 * (i + 1));
    c.Resimler.push_back("art/items/knife_" + std::to_string(i));
    c.Materials.emplace_back();
    c.MaterialsSap.emplace_back();
    c.MaterialsSpinnerEk.emplace_back();
    c.Kuru1Olasilik.push_back(spinner ? 0 : 10);
    c.KutuSpinnerOlasiliklar.push_back(spinner ? 10 : 0);
  }
  for (int i = 0; i < gloves; ++i) {
    c.IsimlerEldiven.push_back("glove" + std::to_string(i));
    c.FiyatlarEldiven.push_back(100 * (i + 1));
    c.ResimlerGlove.push_back("art/items/glove_" + std::to_string(i));
    c.MaterialPathEldivenler.push_back("gloves/g" + std::to_string(i));
    c.KutuEldivenOlasiliklar.push_back(10);
  }
  for (int i = 0; i < 3; ++i) {
    c.IsimlerCape.push_back("cape" + std::to_string(i));
    c.FiyatlarCape.push_back(100 * (i + 1));
    c.ResimlerCape.push_back("c");
    c.MaterialsCape.emplace_back();
    c.IsimlerPlayerEffect.push_back("fx" + std::to_string(i));
    c.FiyatlarPlayerEffect.push_back(100 * (i + 1));
    c.ResimlerPlayerEffect.push_back("e");
  }
  for (int i = 0; i < 2; ++i) {
    c.IsimlerRaceAnim.push_back("race" + std::to_string(i));
    c.FiyatlarRaceAnim.push_back(100 * (i + 1));
    c.ResimlerRaceAnim.push_back("r");
  }
  c.FiyatlarCape[0] = 0;  // cape 0 and effect 0 are "none", owned by everyone
  c.FiyatlarPlayerEffect[0] = 0;
  c.KutuSvler = {50, 100};
  c.KutuSvOlasilik = {3, 1};
  c.KutuSvResimler = {"coin", "coin"};
  c.KutuRareResim = "rare";
  c.KutuFiyatBicak = 500;
  c.KutuFiyatEldiven = 400;
  c.KutuFiyatSpinner = 250;
  return c;
}

inline void UseCatalogue(game::ItemBilgi c) {
  game::InventoryHelpers::SetItemBilgi(std::make_shared<const game::ItemBilgi>(std::move(c)));
}
