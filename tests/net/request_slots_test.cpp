/*
 * Checks that a slot from RequestSlots::Acquire lowers the count of used slots once, however it is
 * given up, and only in the generation that took it.
 */
#include "net/request_slots.h"

#include <gtest/gtest.h>

#include <utility>

namespace {

// The count is static and outlives a test, so it is reset on both sides of each one.
class RequestSlotsTest : public ::testing::Test {
protected:
    void SetUp() override { RequestSlots::Reset(); }
    void TearDown() override { RequestSlots::Reset(); }
};

TEST_F(RequestSlotsTest, ASlotIsFreedOnceHoweverItGoes) {
    struct Row {
        const char* name;
        void (*free)(RequestSlots::Slot&);
    };
    const Row rows[] = {
        {"released", [](RequestSlots::Slot& s) { s.Release(); }},
        {"released twice",
         [](RequestSlots::Slot& s) {
             s.Release();
             s.Release();
         }},
        {"moved, then the new holder goes",
         [](RequestSlots::Slot& s) { RequestSlots::Slot other(std::move(s)); }},
        {"overwritten by an empty slot", [](RequestSlots::Slot& s) { s = RequestSlots::Slot(); }},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        // A second slot makes a double release visible: the count would fall to 0 instead of 1.
        RequestSlots::Slot kept = RequestSlots::Acquire();
        {
            RequestSlots::Slot slot = RequestSlots::Acquire();
            EXPECT_EQ(RequestSlots::InUse(), 2);
            r.free(slot);
            EXPECT_FALSE(slot.Held());
            EXPECT_EQ(RequestSlots::InUse(), 1);
        }
        // The emptied slot has now been destroyed, which must not free anything again.
        EXPECT_EQ(RequestSlots::InUse(), 1);
        kept.Release();
        EXPECT_EQ(RequestSlots::InUse(), 0);
    }
}

TEST_F(RequestSlotsTest, SlotsOfAnEarlierGenerationFreeNothingNew) {
    RequestSlots::Slot old = RequestSlots::Acquire();
    RequestSlots::Reset();
    EXPECT_EQ(RequestSlots::InUse(), 0);
    RequestSlots::Slot current = RequestSlots::Acquire();
    // This slot was taken before the reset, so the 1 that belongs to the current one stays.
    old.Release();
    EXPECT_EQ(RequestSlots::InUse(), 1);
    RequestSlots::Decrement();
    // The first call takes the count from 1 to 0; this one must leave it there.
    RequestSlots::Decrement();
    EXPECT_EQ(RequestSlots::InUse(), 0);
}

}  // namespace
