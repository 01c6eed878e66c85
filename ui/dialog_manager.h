#pragma once
// At most one dialog at a time, drawn as a centred platform window sized to
// its content (limited by the screen). Process-wide; GUI thread only.

#include <functional>
#include <string>

#include "ui/quor_ui_control.h"

class DialogManager {
public:
    using TreeFn = std::function<QuorUIControlPtr()>;

    static void SetActiveDialog(const std::string& name, QuorUIControlPtr c, float maxWidth,
                                platform::Skin skin, bool modal);
    static void SetActiveDialog(const std::string& name, TreeFn callback, float maxWidth,
                                platform::Skin skin, bool modal);
    static void SetActiveDialog(const std::string& name, QuorUIControlPtr c, TreeFn callback,
                                float maxWidth, platform::Skin skin, bool modal);
    static void HideActiveDialog() { showDialog = false; }
    // The dialog's name while one shows, "" otherwise.
    static std::string GetActiveDialog() { return showDialog ? dialogName : ""; }
    static void RefreshDialog();
    // Called by the main window on every GUI event after everything else;
    // submits the window on every event except the repaint event.
    static void DrawDialog(platform::Rect screenRect);

    static bool showDialog;
    static std::string dialogName;
    static platform::Rect dialogRect;
    static QuorUIControlPtr parentControl;
    static TreeFn dialogCallback;
    static float dialogWidth;
    static platform::Rect dialogWinContentRect;
    static platform::Skin dialogSkinOverride;
    static bool dialogIsModal;
};
