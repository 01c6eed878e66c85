#pragma once
// The privacy acceptance gate: a first-run window that explains what the
// player sends and links to the privacy policy, shown until the user accepts
// it; the acceptance is stored for good in the preferences. GUI thread only.

#include <string>

#include "screens/scene_actions.h"
#include "ui/gui/gui.h"

// The window itself: drawn above everything while shown, and modal.
class PrivacyWindow {
public:
    bool visible = true;
    // Opens the privacy policy page.
    GoToUrlCtrl policyLink;
    // Run by the accept button.
    std::function<void()> onAccept;
    // Run by the policy button after it asked for the page to open.
    std::function<void(const std::string& url)> onPolicyOpened;

    // Draws the window centred on the screen while visible (skin: the
    // current one). Call on every GUI pass.
    void OnGUI(platform::Rect screen);
};

class CheckPrivacyAcceptedCtrl {
public:
    // The preference (int; 1 once accepted, default 0).
    std::string m_ppKeyHasAcceptedPrivacy = "3ced4f3b-82d6-43cf-863d-a3ddac453733";
    // The window to hide once accepted (may be null).
    PrivacyWindow* m_PrivacyWindow = nullptr;

    // Checks at once (the component's creation).
    explicit CheckPrivacyAcceptedCtrl(PrivacyWindow* window);
    // Hides the window when the preference is above 0.
    void checkIfAccepted();
    // The accept button: stores 1, flushes the preferences, checks again.
    void AcceptPrivacyPolicy();
    bool Accepted() const;
};
