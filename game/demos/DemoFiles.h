#pragma once
// Demo files by form: ".json" (UTF-8 text, no byte-order mark), ".json.gz" (the
// same text behind a byte-order mark inside gzip, as the local writer makes it)
// and ".bf" (binary). Readers take a byte-order mark or not; a failed read or
// write leaves an error text and never a half-written file.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "game/demos/DemoData.h"

namespace game {

enum class DemoForm { Json, JsonGz, Binary };

// By the file name's ending; nullopt for anything else.
std::optional<DemoForm> DemoFormFor(const std::filesystem::path& path);
const char* DemoFormExtension(DemoForm f);

// The bytes of a local file of the given form.
std::string EncodeDemo(const DemoData& d, DemoForm form);
bool DecodeDemo(std::string_view bytes, DemoForm form, DemoData& out, std::string& error);

// gunzip + JSON of a demo (a byte-order mark skipped when allowBom); textBytes
// gets the inflated size.
bool DecodeGzipDemo(std::string_view gz, DemoData& out, std::string& error, bool allowBom,
                    size_t* textBytes = nullptr);

bool LoadDemoFile(const std::filesystem::path& path, DemoData& out, std::string& error);
bool SaveDemoFile(const std::filesystem::path& path, const DemoData& d, std::string& error);

// Reads a whole file of at most maxBytes.
bool ReadFileBytes(const std::filesystem::path& path, std::string& out, std::string& error,
                   size_t maxBytes = kMaxDemoBytes);
// Writes through a temporary file renamed into place.
bool WriteFileBytes(const std::filesystem::path& path, std::string_view bytes, std::string& error);

}  // namespace game
