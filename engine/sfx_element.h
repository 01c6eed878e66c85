#pragma once
// A sound-effect element: an auto-trigger element held in the soundset's SfxElements.

#include "engine/auto_trigger_element.h"

class SFXElement : public AutoTriggerElement {};
