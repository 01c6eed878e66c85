// The dynamic soundset of the soundset-creator mode: samples and elements
// built from the controller's JSON objects. Filled in with that mode; until
// then nothing is created.

#include "engine/chapter.h"

std::shared_ptr<SoundSample> Chapter::CreateOrUpdateSample(const std::string&,
                                                           const platform::JsonNode&) {
    return nullptr;
}

std::shared_ptr<OneshotElement> Chapter::PlayManualSample(const platform::JsonNode&) {
    return nullptr;
}

std::shared_ptr<Element> Chapter::CreateOrUpdateElement(const platform::JsonNode&) {
    return nullptr;
}
