/*
 * Builds the body of a remote player and connects it to the network code through two static hooks.
 * One hook creates the player object with its model, animation components and name canvas; the
 * other passes each received pose to the ground check on that model. The cape's material is
 * applied separately, by a component that watches the index held by the NetworkPlayer.
 */
#include "game/presentation/RemoteLook.h"

#include "engine/core/GameObject.h"
#include "engine/core/Transform.h"
#include "engine/render/Components.h"
#include "game/core/TextLabel.h"
#include "game/economy/InventoryHelpers.h"
#include "game/online/Network.h"
#include "game/online/NetworkPlayer.h"
#include "game/presentation/ItemModels.h"
#include "game/presentation/Viewmodel.h"

namespace game {

// Polls each frame but does work only when the index changes. A negative index or one past the
// catalogue's capes is ignored, and the cape keeps its current material.
void RemoteCapeLook::LateUpdate() {
  auto* np = gameObject()->GetComponent<NetworkPlayer>();
  const ItemBilgi* c = InventoryHelpers::itemBilgi();
  if (!np || !c || np->capeMaterial == applied_ || np->capeMaterial < 0 ||
      size_t(np->capeMaterial) >= c->MaterialsCape.size())
    return;
  applied_ = np->capeMaterial;
  if (auto* cape = np->goCape.get())
    for (auto* child : cape->transform()->children())
      if (auto* mr = child->gameObject()->GetComponent<engine::render::MeshRenderer>())
        mr->SetMaterial(RenderMaterial(c->MaterialsCape[size_t(applied_)]));
}

NetworkPlayer* CreateRemotePlayer(const engine::Vec3& position, const engine::Quat& rotation) {
  const ItemBilgi* c = InventoryHelpers::itemBilgi();
  auto* go = engine::GameObject::Create("NetworkPlayer");
  go->transform()->SetPositionAndRotation(position, rotation);
  BodyParts body = BuildBody(go->transform(), c, "playerModel");
  auto* a = AddBodyAnimator(body.root);
  // Has to sit on body.root: the pose hook looks for it on playerModel, which is set to the same
  // object below.
  auto* ground = body.root->AddComponent<MpGroundCheck>();
  ground->animator = a;
  auto* pose = body.root->AddComponent<BodyPose>();
  pose->animator = a;
  pose->armL = body.armL->transform();
  pose->armR = body.armR->transform();
  pose->legL = body.legL->transform();
  pose->legR = body.legR->transform();
  pose->torso = body.torso->transform();
  pose->cape = body.cape->transform();
  auto* canvas = engine::GameObject::Create("playerCanvas", go->transform());
  canvas->transform()->SetLocalPosition(engine::Vec3(0, 2.2f, 0));
  auto* nickbg = engine::GameObject::Create("goNickbg", canvas->transform());
  auto* txt = engine::GameObject::Create("txtNick", canvas->transform());
  auto* rank = engine::GameObject::Create("imgRank", canvas->transform());
  auto* label = txt->AddComponent<TextLabel>();
  label->size = 18;
  go->AddComponent<RemoteCapeLook>();
  auto* np = go->AddComponent<NetworkPlayer>();
  np->playerModel = body.root;
  np->playerCanvas = canvas;
  np->goNickbg = nickbg;
  np->txtNick = label;
  np->imgRank = rank;
  np->goCape = body.cape;
  np->goPlayerEffect = body.playerEffect;
  const int capes = c ? int(c->MaterialsCape.size()) : NetworkPlayer::defaultCapeMaterialCount;
  // Names are added in the order of MaterialsCape, so an index into this list picks the same cape
  // in RemoteCapeLook. Without a catalogue, numbered names such as cape-0 fill the default count.
  for (int i = 0; i < capes; ++i) np->itemBilgiCapeMats.push_back(c ? c->MaterialsCape[size_t(i)].name : "cape-" + std::to_string(i));
  // Must come after the references above are set, since it works on them.
  np->Awake();  // hides cape, effects and labels until the room info names them
  return np;
}

void EnableRemotePlayerLook() {
  Network::remotePlayerTemplate = CreateRemotePlayer;
  // Inside the lambda, MpGroundCheck means the component class, not the hook of the same name.
  // Players whose model lacks that component are skipped.
  NetworkPlayer::MpGroundCheck = [](NetworkPlayer& np, const RemoteBodyPose& p) {
    auto* model = np.playerModel.get();
    auto* g = model ? model->GetComponent<MpGroundCheck>() : nullptr;
    if (!g) return;
    g->SetPosition(p.position);
    g->SetLocalPosition(p.localPosition);
    g->SetRotation(p.rotation);
    g->SetIsOnMovingPlatform(p.onMovingPlatform);
  };
}

}  // namespace game
