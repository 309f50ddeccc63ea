/*
 * Writes three stored values from Prefs to the info log, one line each, when the component starts.
 */
#include "game/profile/DebugPuan.h"

#include "engine/core/Log.h"
#include "game/profile/Prefs.h"

namespace game {

void DebugPuan::Start() {
  engine::Log::Infof("toplam_puan: {}", Prefs::toplam_puan());
  engine::Log::Infof("toplam_oyun: {}", Prefs::toplam_oyun());
  engine::Log::Infof("toplam_sure: {}", Prefs::toplam_sure());
}

}  // namespace game
