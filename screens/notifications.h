#pragma once
// Short-lived messages ("toasts") in the dashboard's free stretch, where they
// cover no control (across the top before the window is laid out). Any part of
// the player calls Notify on the main thread; the list is process-wide and
// drawn by the Notifications component above the main window. GUI thread only.

#include <string>
#include <vector>

#include "ui/gui/gui.h"

// One notification: its text, how long it lives (seconds) and when it dies
// (fixed-step time).
struct Message {
    std::string message;
    float ttl = 5;
    float die_time = 0;
};

class Notifications {
public:
    // Oldest first.
    static std::vector<Message> messages;

    // Adds a notification that lives `ttlSecs` of fixed-step time from now.
    static void Notify(const std::string& message, float ttlSecs = 5);
    // Forgets every notification (tests).
    static void Clear() { messages.clear(); }

    // `skin`: its "label" style draws the messages (null: the current skin).
    explicit Notifications(platform::Skin labelSkin = nullptr) : skin(std::move(labelSkin)) {}
    // Draws the live messages over each other in `area`, newest on top,
    // then drops the expired ones. A message wraps to the area's width and,
    // when taller than the area, grows upwards from its bottom. An empty
    // area (nothing laid out yet: the splash) means a band across the top.
    // Call on every GUI pass, inside the GUI scaling.
    void OnGUI(platform::Rect area = {});

    platform::Skin skin;
};
