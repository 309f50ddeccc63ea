#pragma once
// The text pref_writer stores under "s<i>"; lengths vary so writes span pages.
#include <string>

inline std::string PrefWriterText(int i) {
  return std::string(static_cast<size_t>(200 + (i % 40) * 90), static_cast<char>('a' + i % 26));
}
