#include "engine/oneshot_element.h"

void OneshotElement::Init(Chapter* c) {
    AutoTriggerElement::Init(c);
    loadTextures();
}

void OneshotElement::loadTextures() {}
