#pragma once
// Plugs the subsystems into the controller's start-up and frame loop by
// filling `Quorvane::hooks`. Main thread, before the controller starts.

void ConnectSubsystemHooks();
