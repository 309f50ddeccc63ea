#pragma once
// The item catalogue: names, prices, pictures and materials of every knife (the
// spinners among them), glove, cape, player effect and race animation, plus the
// case tables and case costs. Parallel arrays per kind; the position in an array
// is the item's catalogue index. Read from content/catalogue/items.json.
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "engine/core/Math.h"

namespace game {

// Item kinds, stored as their number.
enum class KutuItemTipi : int32_t { Knife = 0, Sv = 1, Glove = 2, Cape = 3, PlayerEffect = 4, RaceAnim = 5 };

// The surface of an item part, as data (the presentation turns it into a render material).
struct ItemMaterial {
  std::string name;
  engine::Vec4 color{1, 1, 1, 1};
  float gloss = 0.5f;
  engine::Vec3 emission{0};
  int pattern = 0;  // 0 none, 1 grid, 2 checker
  engine::Vec4 patternColor{0, 0, 0, 1};
  float patternScale = 1;
};

// Item ids: one number per owned item, the kind follows from its range.
namespace itemid {
inline constexpr int kGlove = 1000, kCape = 2000, kPlayerEffect = 3000, kRaceAnim = 4000, kNoKind = 5000;
inline constexpr int kFirstSpinner = 30, kLastSpinner = 39;
// Kind of an id; nullopt for ids of no kind (5000 and above, and negative ones).
std::optional<KutuItemTipi> KindOf(int id);
// Catalogue index of an id of a kind (id minus the start of its range).
int IndexOf(int id);
// The id of a catalogue index of a kind (Sv has none: -1).
int IdOf(KutuItemTipi kind, int index);
inline bool IsSpinner(int id) { return id >= kFirstSpinner && id <= kLastSpinner; }
}  // namespace itemid

struct CoinPrize {
  int amount = 0;
  int weight = 0;
  std::string picture;
};

struct ItemBilgi {
  // Knives.
  std::vector<std::string> IsimlerBaseTekil;  // distinct model names; the position is the model id
  std::vector<std::string> IsimlerBase;       // per knife: its model name
  std::vector<std::string> Isimler;           // per knife: its finish name
  std::vector<int> Fiyatlar;
  std::vector<ItemMaterial> Materials, MaterialsSap, MaterialsSpinnerEk;  // blade, handle, spinner extra
  std::vector<std::string> Resimler;
  // Gloves, capes, effects, race animations.
  std::vector<std::string> IsimlerEldiven, IsimlerCape, IsimlerPlayerEffect, IsimlerRaceAnim;
  std::vector<int> FiyatlarEldiven, FiyatlarCape, FiyatlarPlayerEffect, FiyatlarRaceAnim;
  std::vector<std::string> MaterialPathEldivenler;  // per glove: the name of its material (GloveMaterial)
  std::vector<std::string> ResimlerGlove, ResimlerCape, ResimlerPlayerEffect, ResimlerRaceAnim;
  std::vector<std::string> RaceAnimAnimators;
  std::vector<ItemMaterial> MaterialsCape;            // one per cape (the cape-materials asset)
  std::vector<ItemMaterial> PlayerEffectMaterials;    // one per effect
  std::vector<std::pair<std::string, ItemMaterial>> GloveMaterials;  // path -> material

  // Case tables and costs.
  std::vector<int> Kuru1Olasilik;            // per knife index
  std::vector<int> KutuEldivenOlasiliklar;   // per glove index
  std::vector<int> KutuSpinnerOlasiliklar;   // per knife index (only the spinners carry weight)
  std::vector<int> KutuSvler, KutuSvOlasilik;
  std::vector<std::string> KutuSvResimler;
  std::string KutuRareResim;
  std::vector<std::string> CaseImages;  // by case kind
  float KutuBicakOlasilik = 0.7f, KutuEldivenOlasilik = 0.7f, KutuSpinnerOlasilik = 0.7f;
  int KutuFiyatBicak = 0, KutuFiyatEldiven = 0, KutuFiyatSpinner = 0;

  // First position in IsimlerBaseTekil holding `isimBase`; throws ModelIdError
  // ("Model Id bulunamadi") when there is none.
  int ModelIdGetir(const std::string& isimBase) const;
  // The same without the throw: -1 when absent.
  int FindModelId(const std::string& isimBase) const;
  // The material a glove path names; nullptr when unknown.
  const ItemMaterial* GloveMaterial(const std::string& path) const;

  // Number of items of a kind (Sv: number of coin amounts).
  int Count(KutuItemTipi kind) const;
  // Full price of an item id; nullopt when its index lies outside its kind's
  // price table; 0 for ids of no kind.
  std::optional<int> Price(int id) const;

  // Reads the catalogue document; nullopt with a message in `error` when a field is
  // missing, of the wrong type, or the arrays of a kind would not line up.
  static std::optional<ItemBilgi> Parse(const nlohmann::ordered_json& doc, std::string* error);
  // Reads content "catalogue/items"; nullopt (logged) when absent or malformed.
  static std::optional<ItemBilgi> Load(const std::string& resource = "catalogue/items");
};

struct ModelIdError : std::runtime_error {
  ModelIdError() : std::runtime_error("Model Id bulunamadi") {}
};

}  // namespace game
