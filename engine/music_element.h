#pragma once
// A music element: an auto-trigger element held in the soundset's MusicElements.

#include "engine/auto_trigger_element.h"

class MusicElement : public AutoTriggerElement {};
