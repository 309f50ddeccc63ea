#pragma once
// The binary ".bf" form of a demo record: an MS-NRBF stream (the platform
// serializer's own format) holding DemoData, its generic frame list, the list's
// element array and one class record per DemoFrame. The reader is a bounded
// MS-NRBF reader: it takes the records any conforming writer produces for this
// graph (inline or referenced strings and objects, null runs, metadata reuse) and
// answers anything else — wrong record types, counts past the data, truncation,
// dangling references — with an error text.
#include <string>
#include <string_view>

#include "game/demos/DemoData.h"

namespace game {

// The library name written into the stream for the game's record types.
inline constexpr const char* kDemoLibraryName = "Skarvane, Version=0.0.0.0, Culture=neutral, PublicKeyToken=null";

std::string WriteDemoBinary(const DemoData& d);
bool ReadDemoBinary(std::string_view bytes, DemoData& out, std::string& error);

}  // namespace game
