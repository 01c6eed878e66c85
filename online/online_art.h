#pragma once
// The online player screen's own pictures, painted in code: the start and
// default backgrounds, the activity log's expand and collapse icons, the
// speaker icon of the mute button and the placeholder avatar. Pure; any thread.

#include "platform/image.h"

namespace online {

// A dim night-blue wash with warm glows (the backdrop until a soundset
// picture arrives), `width` x `height` pixels.
platform::Picture DefaultBackground(int width = 480, int height = 300);
// The start screen's backdrop: darker, one warm glow low in the middle.
platform::Picture StartBackground(int width = 480, int height = 300);
// White icons on transparent, `size` pixels square.
platform::Picture ExpandIcon(int size = 48);
platform::Picture CollapseIcon(int size = 48);
platform::Picture SpeakerIcon(int size = 64);
platform::Picture AvatarPlaceholder(int size = 96);
// A soft copy of `picture` for a backdrop: reduced to at most `maxWidth`
// pixels across (aspect kept) and blurred with a radius of `radius` pixels.
platform::Picture Blurred(const platform::Image& picture, int maxWidth = 320, int radius = 6);

}  // namespace online
