#pragma once
// The scene object named "www" that every request runner and every delayed
// call is attached to. It also pumps the platform's transfers once per
// frame. Destroying it ends its runners and delayed calls without running
// their callbacks. Main thread only.

#include "platform/scene.h"

class RequestHost {
public:
    // The host, made afresh in the current scene when there is none or its
    // scene is gone.
    static platform::SceneObject& Get();
    // A host exists and its scene is alive.
    static bool Alive();
    // Alive, and in the current scene (so Get() would not replace it).
    static bool InCurrentScene();
    static bool Exists();
    // A fresh host in the current scene (the old one is destroyed first).
    static void Create();
    static void Destroy();
};
