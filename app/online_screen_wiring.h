#pragma once
// The online player's interface: the status overlay over the online player
// screen, connected to the controller's status hand-over, its unlink and
// activation calls and the browser.

#include <functional>

#include "platform/geometry.h"

// The interface's GUI function for the online player mode. The screen and
// the overlay are made in the first pass, once the controller has started
// (its endpoints and request queues exist then), and live as long as the
// returned function. Fills the controller's overlay hooks.
std::function<void(platform::Rect)> OnlinePlayerScreen();
