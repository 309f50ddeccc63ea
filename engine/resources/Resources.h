#pragma once
// Content loaded by name from the content folder: "nicknames/3" finds
// nicknames/3, then nicknames/3.txt (text), .json (JSON), .png (pictures) ...
// A missing or unreadable resource yields nothing and one log line per name.
// Names are relative to the content root; ".." parts, absolute names and links
// that lead outside the root are refused.
#include <cstdint>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace engine {

// Decoded picture, 8 bits per channel, rows from the top, tightly packed.
struct Picture {
  int width = 0;
  int height = 0;
  int channels = 4;  // RGBA
  std::vector<uint8_t> pixels;
};

// Decodes a PNG held in memory; nullopt (no log) when it is not one.
std::optional<Picture> DecodePicture(const std::vector<uint8_t>& bytes, std::string* error = nullptr);

class Resources {
 public:
  static std::optional<std::string> LoadText(std::string_view name);            // "", .txt, .json, .xml
  static std::optional<nlohmann::ordered_json> LoadJson(std::string_view name);         // "", .json
  static std::optional<std::vector<uint8_t>> LoadBytes(std::string_view name);  // "", .bytes, .bin
  static std::optional<Picture> LoadPicture(std::string_view name);             // "", .png

  // The file a name resolves to with the given extensions tried after the bare
  // name; nullopt when refused or absent (logged once per name).
  static std::optional<std::filesystem::path> Find(std::string_view name,
                                                   std::initializer_list<std::string_view> extensions);

  // Root: SetContentRoot's folder, else $SKARV_CONTENT, else the build's content/.
  static std::filesystem::path ContentRoot();
  static void SetContentRoot(const std::filesystem::path& dir);  // empty: back to the default
};

}  // namespace engine
