#include "screens/notifications.h"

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

void Notifications::OnGUI() {
    if (messages.empty()) return;
    int depth = gui::GetDepth();
    gui::SetDepth(kNotificationDepth);
    platform::Skin saved = gui::GetSkin();
    if (skin) gui::SetSkin(skin);
    platform::Style label = gui::GetSkin()->Find("label");
    float width = static_cast<float>(GuiState::ScreenWidth());
    for (const auto& m : messages) {
        float height = label->CalcHeight(m.message, width - label->padding.horizontal()) +
                       label->padding.vertical();
        gui::Label({0, 0, width, height}, m.message, label);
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
