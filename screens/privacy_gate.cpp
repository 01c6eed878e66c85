/*
 * Asks for consent in a modal window and remembers the answer. The window lays out its text and
 * two buttons and sizes itself to them; it stores nothing and reports clicks through onAccept and
 * onPolicyOpened. The controller stores the acceptance and clears the window's visible flag, so
 * the two meet only in that flag and in what the owner puts in onAccept.
 */
#include "screens/privacy_gate.h"

#include <algorithm>

#include "platform/prefs.h"
#include "ui/gui_state.h"
#include "ui/layout_manager.h"
#include "ui/quor_ui_button.h"
#include "ui/quor_ui_layout.h"
#include "ui/quor_ui_spacer.h"

namespace {
// Window id of the platform GUI (the dialogs use 1 and 2).
constexpr int kPrivacyWindowId = 3;
constexpr float kMaxWidth = 460;

std::shared_ptr<QuorUILabel> text(const std::string& s, const char* style) {
    auto l = std::make_shared<QuorUILabel>(s, style);
    l->setWordWrap(true).setHeightFromContent();
    return l;
}
}  // namespace

void PrivacyWindow::OnGUI(platform::Rect screen) {
    if (!visible || gui::CurrentEventType() == platform::EventType::Repaint) return;
    auto tree = std::make_shared<QuorUILayout>("PrivacyWindow");
    tree->addChild(text("Your privacy", "headingText"));
    tree->addChild(std::make_shared<QuorUISpacer>(0, 10));
    tree->addChild(text("Quorvane sends anonymous usage events (which soundsets and moods are "
                        "played) and, when you sign in, your account name to its service, so "
                        "that your library follows you from device to device. Please read the "
                        "privacy policy and accept it to start.",
                        "multilinelabel"));
    tree->addChild(std::make_shared<QuorUISpacer>(0, 14));
    auto row = std::make_shared<QuorUILayout>();
    row->setDirection(UILayoutDirection::Horiz);
    // Only runs the callback: the window stays visible until the controller finds the preference
    // set. The button keeps `this`, so the window object must outlive the tree.
    auto accept = std::make_shared<QuorUIButton>("Accept", "button", [this] {
        if (onAccept) onAccept();
    });
    accept->setName("privacyAccept");
    accept->setDefaultFocus(true);
    accept->setIsDefaultAction(true);
    accept->setWidthFromContent().setHeightFromContent().setAlignment(UIControlAlignment::Right);
    auto policy = std::make_shared<QuorUIButton>("Read the privacy policy", "button", [this] {
        policyLink.GoToUrl();
        if (onPolicyOpened) onPolicyOpened(policyLink.m_Url);
    });
    policy->setName("privacyPolicy");
    policy->setWidthFromContent().setHeightFromContent().setAlignment(UIControlAlignment::Right);
    row->addChildren({accept, policy});
    tree->addChild(row);

    platform::Style style = gui::GetSkin()->Find("infoWindow");
    const auto& pad = style->padding;
    float w0 = std::min(kMaxWidth, screen.width) - pad.horizontal();
    // The labels wrap, so the height is known only once the tree is measured at this width.
    // kMaxWidth includes the padding: 20 on each side leaves 420 for the text.
    platform::Rect size = LayoutManager::getSize(tree, {0, 0, w0, 0});
    float height = std::min(size.height + pad.vertical(), screen.height);
    float width = std::min(size.width + pad.horizontal(), screen.width);
    platform::Rect r{screen.width / 2 - width / 2, screen.height / 2 - height / 2, width, height};
    // Relative to the window's own corner, hence the separate offset that carries the window's
    // place on the screen.
    platform::Rect content{pad.left, pad.top, std::max(0.0f, width - pad.horizontal()),
                           std::max(0.0f, height - pad.vertical())};
    platform::Vec2 offset = r.position();
    // The tree is captured by value, which keeps it alive for as long as the callback is held.
    gui::ModalWindow(
        kPrivacyWindowId, r,
        [tree, content, offset](int) { LayoutManager::renderDialog(tree, content, offset); },
        style);
}

// The window is not owned: unless null, it must outlive this object.
CheckPrivacyAcceptedCtrl::CheckPrivacyAcceptedCtrl(PrivacyWindow* window)
    : m_PrivacyWindow(window) {
    checkIfAccepted();
}

bool CheckPrivacyAcceptedCtrl::Accepted() const {
    return platform::Prefs::GetInt(m_ppKeyHasAcceptedPrivacy, 0) > 0;
}

// Only ever hides: clearing the preference later does not bring the window back.
void CheckPrivacyAcceptedCtrl::checkIfAccepted() {
    if (Accepted() && m_PrivacyWindow) m_PrivacyWindow->visible = false;
}

void CheckPrivacyAcceptedCtrl::AcceptPrivacyPolicy() {
    // Stored and flushed before the check, which reads the preference back to decide whether to
    // hide the window. Without a window the acceptance is still stored.
    platform::Prefs::SetInt(m_ppKeyHasAcceptedPrivacy, 1);
    platform::Prefs::Flush();
    checkIfAccepted();
}
