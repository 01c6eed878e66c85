/*
 * Gives a test a controller that runs on virtual time against a scratch data folder. SetUp opens
 * the preferences and clears the statics before the scene is made; a test then calls Start, and
 * moves time itself through Run or the scene. TearDown undoes this in reverse, with the controller
 * going first because it was built on a reference to the scene.
 */
#pragma once
// A controller on a virtual clock with its own data folder and preferences.

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <memory>

#include "account/mixpanel.h"
#include "app/quorvane.h"
#include "net/threaded_job.h"
#include "platform/files.h"
#include "platform/prefs.h"
#include "platform/scene.h"
#include "tests/support/scratch_dir.h"

class ControllerTest : public ::testing::Test {
protected:
    void SetUp() override {
        platform::SetPersistentDataPath(dataDir);
        platform::Prefs::Open(dataDir / "prefs.sqlite3");
        Quorvane::ResetStatics();
        Mixpanel::Reset();
        scene = std::make_unique<platform::Scene>(platform::Scene::Clock::Virtual);
    }
    void TearDown() override {
        controller.reset();
        JobHost::Reset();
        scene.reset();
        platform::Prefs::Close();
        Quorvane::ResetStatics();
    }
    Quorvane& Start(bool soundsetCreator = false) {
        controller = std::make_unique<Quorvane>(*scene, soundsetCreator);
        controller->Start();
        return *controller;
    }
    // Runs `secs` of virtual time at 24 frames per second.
    void Run(double secs) { scene->Advance(secs, 1.0 / 24); }

    testsupport::ScratchDir scratch;
    // Initialised from scratch, so it must stay declared after it.
    std::filesystem::path dataDir = scratch.Path();
    std::unique_ptr<platform::Scene> scene;
    std::unique_ptr<Quorvane> controller;
};
