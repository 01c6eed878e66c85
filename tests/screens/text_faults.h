#pragma once
// What a person would see as broken in a drawn screen: visible texts drawn
// over each other, and texts cut off at the edge of the area they are
// clipped to. Texts under something opaque drawn above them are not visible
// and not checked; a text over its own drop shadow is fine.

#include <string>
#include <vector>

#include "ui/gui/gui_context.h"

namespace mwtest {

std::vector<std::string> textFaults(const std::vector<gui::detail::DrawCommand>& list);

}  // namespace mwtest
