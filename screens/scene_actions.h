#pragma once
// One-line actions that the buttons of the player's scenes call: open a web
// page, load a scene, quit. GUI thread only.

#include <functional>
#include <string>

class GoToUrlCtrl {
public:
    // Opens the page in the system browser (through `opener` when set).
    void GoToUrl() const;

    std::string m_Url;
    // How pages are opened (the program's OpenURL); unset: the platform's browser.
    static std::function<void(const std::string&)> opener;
};

class LoadSceneCtrl {
public:
    // Loads the scene named m_SceneName; nothing when the name is empty.
    void LoadSceneWithName() const;
    void LoadSceneWithIdx() const;

    std::string m_SceneName;
    int m_SceneIdx = 0;
    // What loads a scene by name or index (the program's scene switch).
    static std::function<void(const std::string&)> loadByName;
    static std::function<void(int)> loadByIndex;
};

class QuitApplicationCtrl {
public:
    // Asks the running scene for an orderly quit.
    void Quit() const;
};
