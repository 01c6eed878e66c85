/*
 * Checks how named events travel from a sender to its receivers. Listeners subscribe with On, and
 * each handler that runs appends its name to one shared log, so comparing the log shows both which
 * handlers ran and in what order. A subscription is identified by its receiver together with its
 * operation, and Off needs the same pair to find it again. The later tests cover subscriptions
 * changed during an emission, the payload handed to handlers, and receivers that no longer exist
 * when the event is sent.
 */
#include "engine/event_base.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// A receiver that records which of its handlers ran, in order.
class Listener : public EventBase {
public:
    // Not owned, and it must be set before an event arrives, because both handlers write through
    // it without a check.
    std::vector<std::string>* log = nullptr;
    std::string name;
    void OnA(EventBase*, const EventParams*) { log->push_back(name + ".A"); }
    void OnB(EventBase*, const EventParams*) { log->push_back(name + ".B"); }
};

class EventBaseTest : public ::testing::Test {
protected:
    std::vector<std::string> log;
    EventBase sender;
    Listener first, second;
    void SetUp() override {
        // Both listeners write to the same log; with one log each, the order between receivers
        // would be lost.
        first.log = second.log = &log;
        first.name = "first";
        second.name = "second";
    }
};

TEST_F(EventBaseTest, SubscriptionsAreIdentifiedByReceiverAndOperation) {
    struct Case {
        const char* name;
        std::vector<std::pair<Listener*, bool>> subscriptions;  // (receiver, A or B)
        std::vector<std::string> expected;
    };
    const std::vector<Case> cases = {
        {"same receiver and handler twice runs once",
         {{&first, true}, {&first, true}},
         {"first.A"}},
        {"two handlers of one receiver both run",
         {{&first, true}, {&first, false}},
         {"first.A", "first.B"}},
        {"one handler of two receivers both run",
         {{&first, true}, {&second, true}},
         {"first.A", "second.A"}},
        {"subscription order, not receiver order",
         {{&second, true}, {&first, false}},
         {"second.A", "first.B"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new sender for each case, so that subscriptions of earlier rows cannot add to the log.
        EventBase s;
        log.clear();
        for (auto [receiver, a] : c.subscriptions)
            s.On("started", a ? EventHandler::Of<&Listener::OnA>(receiver)
                              : EventHandler::Of<&Listener::OnB>(receiver));
        s.Emit("started");
        EXPECT_EQ(log, c.expected);
    }
}

TEST_F(EventBaseTest, EmittingWithoutSubscribersOrAfterOffDoesNothing) {
    sender.Emit("nobody");
    sender.On("started", EventHandler::Of<&Listener::OnA>(&first));
    sender.Emit("Started");                                           // names are case-sensitive
    // The receiver matches but the operation does not, so OnA stays subscribed and the next
    // emission still reaches it.
    sender.Off("started", EventHandler::Of<&Listener::OnB>(&first));  // not subscribed
    sender.Off("missing", EventHandler::Of<&Listener::OnA>(&first));
    sender.Emit("started");
    sender.Off("started", EventHandler::Of<&Listener::OnA>(&first));
    sender.Emit("started");
    // Of the four emissions only the third has a matching subscriber, which leaves exactly one
    // line in the log.
    EXPECT_EQ(log, std::vector<std::string>{"first.A"});
}

TEST_F(EventBaseTest, ChangesDuringAnEmissionTakeEffectFromTheNextOne) {
    // The first handler subscribes second.A and removes first.B; the running
    // emission still calls first.B and not second.A.
    int emissions = 0;
    int tag = 0;
    // A lambda cannot be compared with another, so the address passed as the second argument
    // stands for the operation when subscriptions are matched.
    sender.On("tick", EventHandler::Function(&tag, &tag, [&](EventBase* s, const EventParams*) {
                  log.push_back("changer");
                  // Only the first emission changes the subscriptions; the second one is there to
                  // observe the result.
                  if (emissions++ > 0) return;
                  s->On("tick", EventHandler::Of<&Listener::OnA>(&second));
                  s->Off("tick", EventHandler::Of<&Listener::OnB>(&first));
              }));
    sender.On("tick", EventHandler::Of<&Listener::OnB>(&first));
    sender.Emit("tick");
    EXPECT_EQ(log, (std::vector<std::string>{"changer", "first.B"}));
    log.clear();
    sender.Emit("tick");
    EXPECT_EQ(log, (std::vector<std::string>{"changer", "second.A"}));
}

TEST_F(EventBaseTest, HandlersGetTheSenderAndThePayload) {
    auto sample = std::make_shared<Listener>();
    EventBase* gotSender = nullptr;
    EventBase* gotSample = nullptr;
    bool gotNull = false;
    int tag = 0;
    sender.On("x", EventHandler::Function(&tag, &tag, [&](EventBase* s, const EventParams* p) {
                  gotSender = s;
                  if (p)
                      gotSample = p->Get<Listener>("sample");
                  else
                      gotNull = true;
              }));
    EventParams params("sample", sample.get());
    sender.Emit("x", &params);
    EXPECT_EQ(gotSender, &sender);
    EXPECT_EQ(gotSample, sample.get());
    // The value is stored under this key but is a Listener, so asking for another type gives null
    // instead of a wrongly cast pointer.
    EXPECT_EQ(params.Get<EventParams>("sample"), nullptr);  // wrong type reads as nothing
    // Without a payload the handler receives a null pointer, so handlers have to test it before
    // reading from it.
    sender.Emit("x");
    EXPECT_TRUE(gotNull);
}

TEST_F(EventBaseTest, AReleasedSharedReceiverIsSkipped) {
    auto receiver = std::make_shared<Listener>();
    receiver->log = &log;
    receiver->name = "gone";
    sender.On("started", EventHandler::Of<&Listener::OnA>(receiver.get()));
    sender.On("started", EventHandler::Of<&Listener::OnA>(&first));
    // This was the only owner, so the sender's subscription does not keep the receiver alive. Emit
    // has to notice that it is gone, and must still go on to the handlers after it.
    receiver.reset();
    sender.Emit("started");
    EXPECT_EQ(log, std::vector<std::string>{"first.A"});
}

}  // namespace
