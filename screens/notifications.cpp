#include "screens/notifications.h"

#include <algorithm>

#include "engine/engine_settings.h"
#include "platform/log.h"
#include "ui/gui_state.h"

std::vector<Message> Notifications::messages;

namespace {
// Notifications draw above the main window (depth 2).
constexpr int kNotificationDepth = 1;
}  // namespace

void Notifications::Notify(const std::string& message, float ttlSecs) {
    if (engine::Settings().DEBUG) platform::Log("Notifications::Notify: " + message);
    Message m;
    m.message = message;
    m.ttl = ttlSecs;
    m.die_time = static_cast<float>(GuiState::FixedTime()) + m.ttl;
    messages.push_back(std::move(m));
}

void Notifications::OnGUI(platform::Rect area) {
    if (messages.empty()) return;
    int depth = gui::GetDepth();
    gui::SetDepth(kNotificationDepth);
    platform::Skin saved = gui::GetSkin();
    if (skin) gui::SetSkin(skin);
    platform::Style label = gui::GetSkin()->Find("label");
    bool band = area.width <= 0;
    if (band) {
        area = {0, 0, static_cast<float>(GuiState::ScreenWidth()), 0};
    } else {
        // In the dashboard's strip the padding is slimmer, so that a message
        // of two or three lines keeps within the strip.
        auto slim = std::make_shared<platform::GuiStyle>(*label);
        slim->padding.left = slim->padding.right = 8;
        slim->padding.top = slim->padding.bottom = 2;
        label = slim;
    }
    for (const auto& m : messages) {
        // CalcHeight counts the padding; the band across the top has it twice.
        float height =
            label->CalcHeight(m.message, area.width) + (band ? label->padding.vertical() : 0);
        float y = height > area.height ? area.yMax() - height : area.y;
        gui::Label({area.x, y, area.width, std::max(height, area.height)}, m.message, label);
    }
    // An expired message is drawn one last time in the repaint that drops it.
    if (gui::CurrentEventType() != platform::EventType::Repaint) {
        gui::SetSkin(saved);
        gui::SetDepth(depth);
        return;
    }
    float now = static_cast<float>(GuiState::FixedTime());
    std::erase_if(messages, [now](const Message& m) { return m.die_time <= now; });
    gui::SetSkin(saved);
    gui::SetDepth(depth);
}
