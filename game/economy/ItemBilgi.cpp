/*
 * Translates item ids into kinds, indices and prices, and builds the catalogue those lookups use
 * from a JSON document. Load fetches the document and hands it to Parse, which fills the parallel
 * arrays section by section through small typed readers. A reader that meets bad data throws Bad
 * with the path of the field; Parse catches it and returns nullopt with that message, so a
 * half-filled catalogue does not get out. Section order matters: knife models come before knives
 * and glove materials before gloves, because each entry is checked against the names already read.
 */
#include "game/economy/ItemBilgi.h"

#include <fmt/format.h>

#include "engine/core/Log.h"
#include "engine/render/Material.h"
#include "engine/resources/Resources.h"

namespace game {

namespace itemid {
// The bounds are tested in rising order, so each test needs only the end of its range: 2999 is a
// cape and 3000 a player effect. Sv is not among the results, since coin amounts have no ids.
std::optional<KutuItemTipi> KindOf(int id) {
  if (id < 0 || id >= kNoKind) return std::nullopt;
  if (id < kGlove) return KutuItemTipi::Knife;
  if (id < kCape) return KutuItemTipi::Glove;
  if (id < kPlayerEffect) return KutuItemTipi::Cape;
  if (id < kRaceAnim) return KutuItemTipi::PlayerEffect;
  return KutuItemTipi::RaceAnim;
}
// The remainder works because each range starts at a multiple of 1000: 3007 gives 7. It does not
// check the kind, so 5003 gives 3 although that id has none; ask KindOf first. Negative ids come
// back unchanged.
int IndexOf(int id) { return id < 0 ? id : id % 1000; }
// The inverse of KindOf and IndexOf for indices 0 to 999. The index is not checked here, and a
// glove index of 1000 would give 2000, the id of cape 0. KindOf reads the -1 returned for Sv as no
// kind.
int IdOf(KutuItemTipi kind, int index) {
  switch (kind) {
    case KutuItemTipi::Knife: return index;
    case KutuItemTipi::Glove: return kGlove + index;
    case KutuItemTipi::Cape: return kCape + index;
    case KutuItemTipi::PlayerEffect: return kPlayerEffect + index;
    case KutuItemTipi::RaceAnim: return kRaceAnim + index;
    case KutuItemTipi::Sv: break;
  }
  return -1;
}
}  // namespace itemid

// Parse calls this on the catalogue it is still building, so it may depend on nothing but
// IsimlerBaseTekil.
int ItemBilgi::FindModelId(const std::string& isimBase) const {
  for (size_t i = 0; i < IsimlerBaseTekil.size(); ++i)
    if (IsimlerBaseTekil[i] == isimBase) return int(i);
  return -1;
}

// After a successful Parse each name in IsimlerBase is found, so the throw concerns names that
// come from elsewhere.
int ItemBilgi::ModelIdGetir(const std::string& isimBase) const {
  int m = FindModelId(isimBase);
  if (m < 0) throw ModelIdError();
  return m;
}

// The result points into GloveMaterials, so it must not outlive the catalogue or a change to that
// vector.
const ItemMaterial* ItemBilgi::GloveMaterial(const std::string& path) const {
  for (auto& [p, m] : GloveMaterials)
    if (p == path) return &m;
  return nullptr;
}

// Counts the price entries, which stands for the number of items because Parse adds one price per
// item.
int ItemBilgi::Count(KutuItemTipi kind) const {
  switch (kind) {
    case KutuItemTipi::Knife: return int(Fiyatlar.size());
    case KutuItemTipi::Glove: return int(FiyatlarEldiven.size());
    case KutuItemTipi::Cape: return int(FiyatlarCape.size());
    case KutuItemTipi::PlayerEffect: return int(FiyatlarPlayerEffect.size());
    case KutuItemTipi::RaceAnim: return int(FiyatlarRaceAnim.size());
    case KutuItemTipi::Sv: return int(KutuSvler.size());
  }
  return 0;
}

// Zero and nullopt mean different things. With 12 gloves, id 1011 returns the last glove's price,
// 1012 returns nullopt because the index is past the table, and 7000 returns 0 because it has no
// kind. Callers treat nullopt as an error and let 0 pass.
std::optional<int> ItemBilgi::Price(int id) const {
  auto kind = itemid::KindOf(id);
  if (!kind) return 0;
  const std::vector<int>* table = nullptr;
  switch (*kind) {
    case KutuItemTipi::Knife: table = &Fiyatlar; break;
    case KutuItemTipi::Glove: table = &FiyatlarEldiven; break;
    case KutuItemTipi::Cape: table = &FiyatlarCape; break;
    case KutuItemTipi::PlayerEffect: table = &FiyatlarPlayerEffect; break;
    case KutuItemTipi::RaceAnim: table = &FiyatlarRaceAnim; break;
    // KindOf does not return Sv; the case completes the switch and keeps the table pointer from
    // staying null.
    case KutuItemTipi::Sv: return 0;
  }
  const int i = itemid::IndexOf(id);
  if (i < 0 || size_t(i) >= table->size()) return std::nullopt;
  return (*table)[size_t(i)];
}

namespace {

using Json = nlohmann::ordered_json;

// Reading with a path for the message; every helper throws Bad, caught once in Parse.
struct Bad : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// Returns a reference into the document, valid only while the document lives. The object test
// comes first so that a wrong type is reported as such and not as a missing key. For a knife
// without a price the message reads "knives[3].price is missing".
const Json& Field(const Json& o, const char* key, const std::string& where) {
  if (!o.is_object()) throw Bad(where + " is not an object");
  auto it = o.find(key);
  if (it == o.end()) throw Bad(where + "." + key + " is missing");
  return *it;
}
std::string Str(const Json& o, const char* key, const std::string& where) {
  const Json& v = Field(o, key, where);
  if (!v.is_string()) throw Bad(where + "." + key + " is not a text");
  return v.get<std::string>();
}
int Int(const Json& o, const char* key, const std::string& where, int min = 0) {
  const Json& v = Field(o, key, where);
  // A number written with a fraction, even 5.0, is held as floating point and refused here.
  if (!v.is_number_integer()) throw Bad(where + "." + key + " is not a whole number");
  auto n = v.get<int64_t>();
  // Read as 64 bits so that an oversized number is caught by this range test before the cast to
  // int. The default minimum of 0 keeps negative prices and weights out.
  if (n < min || n > 1'000'000'000) throw Bad(where + "." + key + " is out of range");
  return int(n);
}
float Real(const Json& o, const char* key, const std::string& where) {
  const Json& v = Field(o, key, where);
  // Whole numbers are accepted too, so a chance may be written as 1 instead of 1.0.
  if (!v.is_number()) throw Bad(where + "." + key + " is not a number");
  return v.get<float>();
}
engine::Vec4 Colour(const Json& v, const std::string& where) {
  engine::Vec4 c;
  // The type test must come first, because get on a value that is not a string would throw the
  // library's own error without the field path.
  if (!v.is_string() || !engine::render::ParseHexColor(v.get<std::string>(), c)) throw Bad(where + " is not a colour");
  return c;
}
// Only the colour is required; each absent key keeps the default set in ItemMaterial, such as a
// gloss of 0.5. Reading the colour first also proves that the value is an object before the
// optional keys are looked up.
ItemMaterial Material(const Json& o, const std::string& name, const std::string& where) {
  ItemMaterial m;
  m.name = name;
  m.color = Colour(Field(o, "color", where), where + ".color");
  if (o.contains("gloss")) m.gloss = Real(o, "gloss", where);
  if (o.contains("emission")) {
    // Indexing a const JSON object requires the key to exist, so the contains test above is a
    // precondition. The alpha of the colour is dropped, as emission has three components.
    engine::Vec4 e = Colour(o["emission"], where + ".emission");
    m.emission = engine::Vec3(e.x, e.y, e.z);
  }
  if (o.contains("pattern")) {
    std::string p = Str(o, "pattern", where);
    // A word other than "grid" or "checker" is not an error and gives 0, no pattern.
    m.pattern = p == "grid" ? 1 : p == "checker" ? 2 : 0;
  }
  if (o.contains("patternColor")) m.patternColor = Colour(o["patternColor"], where + ".patternColor");
  if (o.contains("patternScale")) m.patternScale = Real(o, "patternScale", where);
  return m;
}
const Json& List(const Json& o, const char* key, size_t maxCount) {
  const Json& v = Field(o, key, "catalogue");
  if (!v.is_array()) throw Bad(std::string("catalogue.") + key + " is not a list");
  if (v.size() > maxCount) throw Bad(fmt::format("catalogue.{} holds more than {} entries", key, maxCount));
  return v;
}

}  // namespace

std::optional<ItemBilgi> ItemBilgi::Parse(const nlohmann::ordered_json& doc, std::string* error) {
  ItemBilgi c;
  try {
    // With at most 1000 entries the highest index is 999, so the last possible glove is id 1999.
    // One more would get id 2000 and be read as cape 0.
    constexpr size_t kMaxPerKind = 1000;  // one id range per kind
    for (auto& m : List(doc, "knifeModels", kMaxPerKind)) {
      if (!m.is_string()) throw Bad("catalogue.knifeModels holds a non-text");
      c.IsimlerBaseTekil.push_back(m.get<std::string>());
    }
    const Json& knives = List(doc, "knives", kMaxPerKind);
    for (size_t i = 0; i < knives.size(); ++i) {
      const Json& k = knives[i];
      const std::string w = fmt::format("knives[{}]", i);
      c.IsimlerBase.push_back(Str(k, "model", w));
      // Checked while reading, so that a later ModelIdGetir on a knife's model name finds it.
      if (c.FindModelId(c.IsimlerBase.back()) < 0) throw Bad(w + ".model is not among knifeModels");
      c.Isimler.push_back(Str(k, "finish", w));
      c.Fiyatlar.push_back(Int(k, "price", w));
      c.Resimler.push_back(Str(k, "picture", w));
      c.Materials.push_back(Material(Field(k, "blade", w), w + ".blade", w + ".blade"));
      c.MaterialsSap.push_back(Material(Field(k, "handle", w), w + ".handle", w + ".handle"));
      c.MaterialsSpinnerEk.push_back(Material(Field(k, "spinnerExtra", w), w + ".spinnerExtra", w + ".spinnerExtra"));
      c.Kuru1Olasilik.push_back(Int(k, "knifeWeight", w));
      c.KutuSpinnerOlasiliklar.push_back(Int(k, "spinnerWeight", w));
    }
    // Spinners are recognised by id alone, 30 to 39, so at least 40 knives are needed for those
    // ids to have entries; a list of 39 is refused.
    if (c.Fiyatlar.size() <= size_t(itemid::kLastSpinner))
      throw Bad("catalogue.knives must reach the spinners (indices 30-39)");
    const Json& gm = Field(doc, "gloveMaterials", "catalogue");
    if (!gm.is_object() || gm.size() > kMaxPerKind) throw Bad("catalogue.gloveMaterials is not an object of materials");
    for (auto it = gm.begin(); it != gm.end(); ++it)
      c.GloveMaterials.emplace_back(it.key(), Material(it.value(), it.key(), "gloveMaterials." + it.key()));
    const Json& gloves = List(doc, "gloves", kMaxPerKind);
    for (size_t i = 0; i < gloves.size(); ++i) {
      const std::string w = fmt::format("gloves[{}]", i);
      c.IsimlerEldiven.push_back(Str(gloves[i], "name", w));
      c.FiyatlarEldiven.push_back(Int(gloves[i], "price", w));
      c.ResimlerGlove.push_back(Str(gloves[i], "picture", w));
      c.MaterialPathEldivenler.push_back(Str(gloves[i], "material", w));
      // Guarantees that GloveMaterial finds a material for each glove of a parsed catalogue, so
      // the path can be resolved later without a null result.
      if (!c.GloveMaterial(c.MaterialPathEldivenler.back())) throw Bad(w + ".material names no glove material");
      c.KutuEldivenOlasiliklar.push_back(Int(gloves[i], "weight", w));
    }
    const Json& capes = List(doc, "capes", kMaxPerKind);
    for (size_t i = 0; i < capes.size(); ++i) {
      const std::string w = fmt::format("capes[{}]", i);
      c.IsimlerCape.push_back(Str(capes[i], "name", w));
      c.FiyatlarCape.push_back(Int(capes[i], "price", w));
      c.ResimlerCape.push_back(Str(capes[i], "picture", w));
      // The material name has the same form as the text from InventoryHelpers::CapeWireText,
      // "cape-3" for index 3; change both together if they are to keep matching.
      c.MaterialsCape.push_back(Material(Field(capes[i], "material", w), "cape-" + std::to_string(i), w + ".material"));
    }
    const Json& fx = List(doc, "playerEffects", kMaxPerKind);
    for (size_t i = 0; i < fx.size(); ++i) {
      const std::string w = fmt::format("playerEffects[{}]", i);
      c.IsimlerPlayerEffect.push_back(Str(fx[i], "name", w));
      c.FiyatlarPlayerEffect.push_back(Int(fx[i], "price", w));
      c.ResimlerPlayerEffect.push_back(Str(fx[i], "picture", w));
      ItemMaterial m;
      m.name = "playereffect-" + std::to_string(i);
      m.color = Colour(Field(fx[i], "color", w), w + ".color");
      // An effect has one colour in the document, and its glow is derived as 60 percent of it: a
      // red of 0.5 gives an emission of 0.3.
      m.emission = engine::Vec3(m.color.x, m.color.y, m.color.z) * 0.6f;
      c.PlayerEffectMaterials.push_back(m);
    }
    const Json& races = List(doc, "raceAnims", kMaxPerKind);
    for (size_t i = 0; i < races.size(); ++i) {
      const std::string w = fmt::format("raceAnims[{}]", i);
      c.IsimlerRaceAnim.push_back(Str(races[i], "name", w));
      c.FiyatlarRaceAnim.push_back(Int(races[i], "price", w));
      c.ResimlerRaceAnim.push_back(Str(races[i], "picture", w));
      c.RaceAnimAnimators.push_back(Str(races[i], "animator", w));
    }
    // InventoryHelpers::Arranged adds ids 2000 and 3000 without asking the catalogue. If either
    // had no entry, the next arrange would find an id without a price in the stored list and fail.
    if (c.FiyatlarCape.empty() || c.FiyatlarPlayerEffect.empty())
      throw Bad("catalogue needs cape 0 and player effect 0 (always owned)");
    const Json& cases = Field(doc, "cases", "catalogue");
    c.KutuFiyatBicak = Int(cases, "knifePrice", "cases");
    c.KutuFiyatEldiven = Int(cases, "glovePrice", "cases");
    c.KutuFiyatSpinner = Int(cases, "spinnerPrice", "cases");
    c.KutuBicakOlasilik = Real(cases, "knifeCoinChance", "cases");
    c.KutuEldivenOlasilik = Real(cases, "gloveCoinChance", "cases");
    c.KutuSpinnerOlasilik = Real(cases, "spinnerCoinChance", "cases");
    const Json& coins = Field(cases, "coins", "cases");
    if (!coins.is_array() || coins.size() > 100) throw Bad("cases.coins is not a list of at most 100");
    for (size_t i = 0; i < coins.size(); ++i) {
      const std::string w = fmt::format("cases.coins[{}]", i);
      // Amount, weight and picture go in together, so one index serves all three coin arrays.
      c.KutuSvler.push_back(Int(coins[i], "amount", w));
      c.KutuSvOlasilik.push_back(Int(coins[i], "weight", w));
      c.KutuSvResimler.push_back(Str(coins[i], "picture", w));
    }
    c.KutuRareResim = Str(cases, "rarePicture", "cases");
    const Json& pics = Field(cases, "casePictures", "cases");
    if (!pics.is_array() || pics.size() != 4) throw Bad("cases.casePictures must name four pictures");
    for (auto& p : pics) {
      if (!p.is_string()) throw Bad("cases.casePictures holds a non-text");
      c.CaseImages.push_back(p.get<std::string>());
    }
    // Weight sums must stay within a 32-bit draw.
    for (auto* t : {&c.Kuru1Olasilik, &c.KutuEldivenOlasiliklar, &c.KutuSpinnerOlasiliklar, &c.KutuSvOlasilik}) {
      // The sum needs 64 bits: 1000 weights of 1,000,000,000 each would reach a million million.
      // Two such weights total exactly 2,000,000,000 and pass, and one more point of weight is
      // refused.
      int64_t sum = 0;
      for (int v : *t) sum += v;
      if (sum > 2'000'000'000) throw Bad("a weight table sums past 2000000000");
    }
  } catch (const Bad& e) {
    if (error) *error = e.what();
    return std::nullopt;
  } catch (const nlohmann::json::exception& e) {
    // Catches errors thrown by the JSON library itself, so they reach the caller in the same form
    // as Bad.
    if (error) *error = e.what();
    return std::nullopt;
  }
  return c;
}

std::optional<ItemBilgi> ItemBilgi::Load(const std::string& resource) {
  auto doc = engine::Resources::LoadJson(resource);
  if (!doc) {
    engine::Log::Error("Item catalogue " + resource + " could not be read");
    return std::nullopt;
  }
  std::string error;
  // Parse only returns its message, and the logging happens here, where the resource name is
  // known.
  auto c = Parse(*doc, &error);
  if (!c) engine::Log::Error("Item catalogue " + resource + ": " + error);
  return c;
}

}  // namespace game
