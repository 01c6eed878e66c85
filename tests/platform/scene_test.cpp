/*
 * Drives a Scene through frames and checks what its components and tasks have done by then. Apart
 * from one real-time run, the scenes use the virtual clock, which moves by the amount given to
 * Step(), so expected times and call counts can be worked out by hand. Components are called by
 * their order value, a task returns a Wait that says when it is next stepped, and a SceneObject
 * ties both to its own lifetime. The callbacks record into locals of the test by reference, so
 * those must still exist whenever the scene steps.
 */
#include "platform/scene.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/log.h"

using platform::Scene;
using platform::Wait;

// The rows fit a fixed step of 0.02 s: at 0.119 s the sixth step (0.12) is still ahead, so the
// fixed clock reads 0.1; at 3/24 = 0.125 s it has been reached.
TEST(Scene, FixedClockIsTheLastStepNotLaterThanTheFrame) {
    struct Row {
        double frameTime;
        double fixed;
    };
    for (Row r : {Row{0.01, 0.0}, Row{0.02, 0.02}, Row{0.1, 0.1}, Row{0.119, 0.1},
                  Row{1.0 / 24 * 3, 0.12}}) {
        SCOPED_TRACE(r.frameTime);
        // A new scene per row starts at time zero, so one Step() lands exactly on the row's frame
        // time.
        Scene scene(Scene::Clock::Virtual);
        scene.Step(r.frameTime);
        EXPECT_DOUBLE_EQ(scene.Time(), r.frameTime);
        EXPECT_NEAR(scene.FixedTime(), r.fixed, 1e-12);
    }
}

TEST(Scene, ComponentsRunInOrderAndMayRemoveThemselves) {
    Scene scene(Scene::Clock::Virtual);
    std::vector<std::string> calls;
    // Declared before the callback that captures it by reference. The id is assigned once
    // AddComponent() returns, and the callback first reads it later, inside Step().
    platform::ComponentId late = 0;
    scene.AddComponent("ui", platform::order::kInterface, [&] { calls.push_back("ui"); });
    late = scene.AddComponent("once", platform::order::kComponents, [&] {
        calls.push_back("once");
        // Removal happens while the scene is in the middle of its frame; "ui", which comes later
        // in the same frame, must still be called.
        scene.RemoveComponent(late);
    });
    scene.AddComponent("controller", platform::order::kController,
                       [&] { calls.push_back("controller"); });
    scene.Step(0.1);
    scene.Step(0.1);
    // "ui" was added first but runs last, so the order value decides and not the order of adding.
    // "once" is absent from the second frame.
    EXPECT_EQ(calls, (std::vector<std::string>{"controller", "once", "ui", "controller", "ui"}));
}

TEST(Scene, TasksWaitForFramesSecondsAndConditions) {
    Scene scene(Scene::Clock::Virtual);
    std::vector<double> stepTimes;
    bool flag = false;
    int stage = 0;
    // The task is one callable stepped again and again; `stage` remembers where it was, and the
    // returned Wait decides when the next case runs.
    scene.StartTask([&]() -> Wait {
        stepTimes.push_back(scene.Time());
        switch (stage++) {
        case 0:
            return Wait::Frame();
        case 1:
            return Wait::ForSeconds(1.0);
        case 2:
            return Wait::For([&] { return flag; });
        default:
            return Wait::Finished();
        }
    });
    // The task reaches its condition at 1.2 s and stays there through 2.0 s, because `flag` is
    // still false.
    for (int i = 0; i < 20; ++i)
        scene.Step(0.1);  // up to 2.0 s
    flag = true;
    scene.Step(0.1);
    // One step more than the task needs: a finished task that was stepped again would add a fifth
    // time.
    scene.Step(0.1);
    ASSERT_EQ(stepTimes.size(), 4u);
    EXPECT_NEAR(stepTimes[0], 0.1, 1e-9);  // first step in the first frame after start
    EXPECT_NEAR(stepTimes[1], 0.2, 1e-9);  // the next frame
    EXPECT_NEAR(stepTimes[2], 1.2, 1e-9);  // one second later
    EXPECT_NEAR(stepTimes[3], 2.1, 1e-9);  // the frame the condition holds
}

TEST(Scene, SceneObjectTakesItsComponentsAndTasksWithIt) {
    Scene scene(Scene::Clock::Virtual);
    int updates = 0, steps = 0;
    {
        // The host is destroyed at the end of this block while the scene lives on, so the Step()
        // after it must reach neither callback.
        platform::SceneObject host("host", &scene);
        host.AddComponent("c", [&] { ++updates; });
        host.StartTask([&] {
            ++steps;
            return Wait::Frame();
        });
        scene.Step(0.1);
    }
    scene.Step(0.1);
    EXPECT_EQ(updates, 1);
    EXPECT_EQ(steps, 1);
}

// Thousands of tasks on one object, ending, stopped and still running side by
// side: each is still told apart, and the object's end stops those left.
TEST(Scene, ManyTasksOfOneObjectAreEachToldApart) {
    Scene scene(Scene::Clock::Virtual);
    constexpr int kTasks = 3000;
    std::vector<int> steps(kTasks, 0);
    // Kept outside the host's block so that the ids can still be queried once the host is gone.
    std::vector<platform::TaskId> ids;
    {
        platform::SceneObject host("host", &scene);
        for (int i = 0; i < kTasks; ++i) {
            // Every third ends after its first step; the others run on.
            ids.push_back(host.StartTask([&steps, i] {
                ++steps[static_cast<std::size_t>(i)];
                return i % 3 == 0 ? Wait::Finished() : Wait::Frame();
            }));
            // Stepping in between gives the tasks different ages: some have already ended while
            // later ones are still being started.
            if (i % 100 == 0) scene.Step(0.1);
        }
        // Tasks started after the last step at i = 2900, such as 2902, are stopped here before
        // they ever ran.
        for (int i = 1; i < kTasks; i += 3)
            host.StopTask(ids[static_cast<std::size_t>(i)]);
        // Gives the tasks started since i = 2900 their first step, in which those with i % 3 == 0
        // end. Without it they would still count as running below.
        scene.Step(0.1);
        for (int i = 0; i < kTasks; ++i) {
            SCOPED_TRACE(i);
            EXPECT_EQ(scene.TaskRunning(ids[static_cast<std::size_t>(i)]), i % 3 == 2);
        }
        std::vector<int> before = steps;
        scene.Step(0.1);
        for (int i = 0; i < kTasks; ++i)
            EXPECT_EQ(steps[static_cast<std::size_t>(i)] - before[static_cast<std::size_t>(i)],
                      i % 3 == 2 ? 1 : 0);
    }
    for (platform::TaskId id : ids)
        EXPECT_FALSE(scene.TaskRunning(id));
}

TEST(Scene, RealRunEndsAfterItsRunTime) {
    Scene scene(Scene::Clock::Real);
    int frames = 0;
    scene.AddComponent("count", 0, [&] { ++frames; });
    // 0.2 s at 24 frames per second is 4.8 frames. The bounds are wide because real time varies
    // with the machine's load.
    scene.Run(0.2);
    // 24 frames per second: about 5 frames in 0.2 s; never a busy loop.
    EXPECT_GE(frames, 2);
    EXPECT_LE(frames, 8);
}

// Faults that escape a component, a task's step or a task's wait condition:
// logged once with the name under LogAndContinue while the rest of the frame
// runs; out of Step() under Rethrow.
TEST(Scene, FaultsAreLoggedOnceByNameOrRethrownByPolicy) {
    struct Case {
        const char* name;
        // Puts the faulty code into the scene. The object is passed by reference so that a
        // SceneObject made here outlives the call; otherwise its task would end with it before the
        // first frame.
        std::function<void(Scene&, std::unique_ptr<platform::SceneObject>&, bool& fault)> plant;
        const char* logged;  // expected in the log under LogAndContinue
        // A failing component stays in the scene and is called in all three frames, while a
        // failing task is stopped after its first fault.
        int faultyRunsIn3;   // how often the faulty code runs in three frames
    };
    const Case cases[] = {
        {"component",
         [](Scene& scene, auto&, bool& fault) {
             scene.AddComponent("spectrum view", platform::order::kComponents, [&fault] {
                 fault = true;
                 throw std::runtime_error("bad bin count");
             });
         },
         "component \"spectrum view\" failed: bad bin count", 3},
        {"task step",
         [](Scene& scene, auto& object, bool& fault) {
             // The task gets no name of its own, so the log is expected to show the object's name.
             object = std::make_unique<platform::SceneObject>("mood fader", &scene);
             object->StartTask([&fault]() -> Wait {
                 fault = true;
                 throw std::out_of_range("no such mood");
             });
         },
         "task \"mood fader\" failed: no such mood; the task is stopped", 1},
        {"wait condition",
         [](Scene& scene, auto&, bool& fault) {
             scene.StartTask(
                 [&fault]() -> Wait {
                     // The step itself succeeds; the fault comes from the condition, which the
                     // scene checks a frame later.
                     return Wait::For([&fault]() -> bool {
                         fault = true;
                         throw 42;
                     });
                 },
                 "poller");
         },
         "task \"poller\" failed: an exception that is not a std::exception", 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        {
            Scene scene(Scene::Clock::Virtual);
            scene.SetFaultPolicy(Scene::FaultPolicy::LogAndContinue);
            // Declared after the scene and so destroyed before it, since the object holds a
            // pointer to the scene.
            std::unique_ptr<platform::SceneObject> object;
            bool fault = false;
            int faultyRuns = 0, laterRuns = 0;
            c.plant(scene, object, fault);
            // A probe that runs after the kComponents order. It adds 1 for a frame in which the
            // flag was raised, then clears it, and its own count shows that the frame was
            // completed.
            scene.AddComponent("ui", platform::order::kInterface, [&] {
                faultyRuns += fault;
                fault = false;
                ++laterRuns;
            });
            platform::LogCapture log;
            for (int frame = 0; frame < 3; ++frame)
                ASSERT_NO_THROW(scene.Step(0.1));
            EXPECT_EQ(laterRuns, 3) << "the frame goes on after the fault";
            EXPECT_EQ(faultyRuns, c.faultyRunsIn3);
            EXPECT_TRUE(log.Contains(c.logged)) << log.Text();
            std::string text = log.Text();
            // The first and last match are the same only if there is one match, so a component
            // that fails three times must still be logged once.
            EXPECT_EQ(text.find("failed"), text.rfind("failed")) << "logged once: " << text;
        }
        {
            Scene scene(Scene::Clock::Virtual);
            scene.SetFaultPolicy(Scene::FaultPolicy::Rethrow);
            std::unique_ptr<platform::SceneObject> object;
            bool fault = false;
            c.plant(scene, object, fault);
            // A wait condition is first checked in the frame after the step.
            bool threw = false;
            for (int frame = 0; frame < 2 && !threw; ++frame) {
                try {
                    scene.Step(0.1);
                } catch (...) {
                    threw = true;
                }
            }
            EXPECT_TRUE(threw);
            EXPECT_TRUE(fault);
        }
    }
}
