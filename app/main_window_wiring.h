#pragma once
// What the player's main window reaches of the controller.

#include "screens/player_services.h"

screens::PlayerServices MainWindowServices();
