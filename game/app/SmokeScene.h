#pragma once
// "smoke": a small scene made of engine parts only, so a fresh build has something
// to run headless before (and besides) the game's own scenes.
void RegisterSmokeScene();
