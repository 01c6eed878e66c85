/*
 * Keeps the one registered screen as a plain, unowned pointer, null until set.
 */
#include "remote/online_player_view.h"

namespace remote {
namespace {
OnlinePlayerView* registered = nullptr;
}

OnlinePlayerView* CurrentOnlinePlayerView() {
    return registered;
}
void SetOnlinePlayerView(OnlinePlayerView* view) {
    registered = view;
}

}  // namespace remote
