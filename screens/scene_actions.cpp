/*
 * Carries out scene button actions by passing each one to a replaceable static hook or to the
 * platform. The hooks start out empty, so the program has to set the two scene loaders before a
 * button can load anything; until then a request ends in the log.
 */
#include "screens/scene_actions.h"

#include "platform/device.h"
#include "platform/log.h"
#include "platform/scene.h"

std::function<void(const std::string&)> GoToUrlCtrl::opener;
std::function<void(const std::string&)> LoadSceneCtrl::loadByName;
std::function<void(int)> LoadSceneCtrl::loadByIndex;

void GoToUrlCtrl::GoToUrl() const {
    if (opener)
        opener(m_Url);
    else if (!platform::OpenUrlInBrowser(m_Url))
        platform::Log("GoToUrlCtrl::GoToUrl: could not open " + m_Url);
}

void LoadSceneCtrl::LoadSceneWithName() const {
    if (m_SceneName.empty()) return;
    if (loadByName)
        loadByName(m_SceneName);
    else
        platform::Log("LoadSceneCtrl::LoadSceneWithName: no scene \"" + m_SceneName + "\"");
}

void LoadSceneCtrl::LoadSceneWithIdx() const {
    if (loadByIndex)
        loadByIndex(m_SceneIdx);
    else
        platform::Log("LoadSceneCtrl::LoadSceneWithIdx: no scene " + std::to_string(m_SceneIdx));
}

void QuitApplicationCtrl::Quit() const {
    // With no current scene the request is dropped silently.
    if (auto* scene = platform::Scene::Current()) scene->Quit();
}
