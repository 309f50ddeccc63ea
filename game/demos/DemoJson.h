#pragma once
// The JSON text of a demo record: keys in declaration order, no whitespace,
// integers as integers, floats in the shortest text that reads back to the same
// 32-bit value. The reader takes keys in any order, skips keys it does not know
// and leaves missing fields at their defaults; anything malformed is an error
// text, never an exception.
#include <string>
#include <string_view>

#include "game/demos/DemoData.h"

namespace game {

// Appends the JSON text of `d` to `out`.
void WriteDemoJson(const DemoData& d, std::string& out);
std::string DemoJson(const DemoData& d);

// Parses one demo object (a leading UTF-8 byte-order mark only when allowBom).
bool ParseDemoJson(std::string_view text, DemoData& out, std::string& error, bool allowBom = false);

// The shortest text of a float that reads back to the same value ("2400.0", "0.02").
void AppendJsonFloat(std::string& out, float v);

}  // namespace game
