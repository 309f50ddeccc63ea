#pragma once
// The identity screens, built from the theme: avatar selection, flag selection,
// the PIN check before account deletion, and the persistent top bar (nickname,
// avatar, flag, rank, coins) that the main menu places.
#include <string>
#include <vector>

#include "engine/core/Component.h"
#include "engine/core/Event.h"
#include "engine/core/Instance.h"
#include "engine/core/Object.h"
#include "engine/ui/Widgets.h"

namespace game {

// Avatar selection: one tile per avatar picture, in list order.
class AvatarSelectCanvas : public engine::Component {
 public:
  engine::Ref<engine::GameObject> window;
  engine::Ref<engine::Transform> content;
  engine::Ref<engine::ui::Text> emptyText;
  engine::Ref<engine::ui::Image> settingsAvatarImage;  // the settings screen's avatar (optional)
  std::vector<engine::Ref<engine::ui::Button>> items;   // tile i shows avatar i
  void Open();
  void Close();
  void On_AvatarSelectItemClicked(int avatarId);
  void Rebuild();
  // A hidden selection window under `canvas`.
  static AvatarSelectCanvas* Build(engine::Transform* canvas);
};

// Flag selection: one button per flag picture, named after it; "No flag" first.
class FlagsSelectCanvas : public engine::Component, public engine::Instance<FlagsSelectCanvas> {
 public:
  engine::Ref<engine::GameObject> window;
  engine::Ref<engine::Transform> content;
  engine::Ref<engine::ui::Text> emptyText;
  std::vector<engine::Ref<engine::ui::Image>> flagBtnImages;  // images elsewhere showing the player's flag
  std::vector<engine::Ref<engine::ui::Button>> items;
  void Awake() override { SetInstance(this); }
  void OnDestroy() override { ClearInstance(this); }
  void Open();
  void Close();
  void On_FlagClicked(const std::string& flagName);
  void RegisterFlagImage(engine::ui::Image* image);
  void ReloadFlagImages();
  void Rebuild();
  static std::string getFlagSpriteFromName(const std::string& name);
  static FlagsSelectCanvas* Build(engine::Transform* canvas);
};

// The PIN check in front of account deletion.
class PanelUserPin : public engine::Component {
 public:
  engine::Ref<engine::GameObject> panel;        // this PIN panel
  engine::Ref<engine::GameObject> openOnSuccess;  // the deletion confirmation panel
  engine::Ref<engine::GameObject> wrongMsg;
  engine::Ref<engine::GameObject> confirmButtons;  // shown 2 s after a match
  engine::Ref<engine::ui::InputField> input;
  void PinControl();
  void CloseWrongMsg();
  void ShowConfirmButtons();
  static PanelUserPin* Build(engine::Transform* canvas, engine::GameObject* openOnSuccess);
};

// The persistent top bar.
class StaticCanvas : public engine::Component {
 public:
  std::vector<engine::Ref<engine::GameObject>> windows;  // closed by CloseAllCanvas
  engine::Ref<engine::ui::Image> avatarImage, rankImage, flagImage;
  engine::Ref<engine::ui::Text> nickText, rankText, coinText;
  void Start() override;
  void OnDestroy() override;
  void ReloadPlayerData();
  void CloseAllCanvas();
  // Builds the bar across the top of `canvas`; avatar and flag open their pickers
  // when given.
  static StaticCanvas* Build(engine::Transform* canvas, AvatarSelectCanvas* avatars = nullptr,
                             FlagsSelectCanvas* flags = nullptr);

 private:
  engine::Subscription avatarSub_, flagSub_;
};

// A row of avatars: the player's own (main avatar), the room's players, or the
// opponents shown while a race gets ready.
class AvatarPanel : public engine::Component {
 public:
  engine::Ref<engine::Transform> panel;           // holds the items
  engine::Ref<engine::ui::Image> mainAvatar;      // the player's own avatar
  std::vector<engine::Ref<engine::GameObject>> items;
  int MaxAvatarCount = 8;
  float itemSize = 56;
  bool fromRight = false;  // items laid out leftwards from the right edge
  void Start() override;
  void OnDestroy() override;
  void ReloadActiveAvatar();
  // The room's players: the main avatar hides, one item per player whose avatar
  // index is 0 or more (index 0 when beyond the pictures), at most MaxAvatarCount.
  void ReloadContent();
  void ShowAvatars(const std::vector<int>& avatarIds);
  // Six random avatars, one every 0.1 s.
  void StartRaceLoadAvatars();
  static AvatarPanel* Build(engine::Transform* parent, engine::Vec2 anchor, engine::Vec2 position,
                            bool followRoom = true);

 private:
  void AddRandom();
  void AddItem(int avatarId);
  void ClearItems();
  int raceAdded_ = 0;
  bool followRoom_ = true;
  engine::Subscription avatarSub_, roomSub_;
};

// The room's avatars in the level's HUD, top right under the room code, in every
// online level but races (which show their opponents' avatars instead).
void EnableRoomAvatarsInLevelShell();

// Preview scenes of the identity screens ("identity_avatars", "identity_flags",
// "identity_pin"): the top bar with one screen open.
void RegisterIdentityScenes();

}  // namespace game
