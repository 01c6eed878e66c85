#pragma once
// The online controller service's side of the player's web socket, for
// tests: a real WebSocket server (Boost.Beast) on a loopback address that
// plays the service's link-up flows, sends commands, and drops, stalls,
// rejects and refuses connections on demand. Every member is safe on any
// thread; the server runs its own I/O thread.

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace testsupport {

// How the service answers a player's "request_linkup".
enum class LinkupFlow {
    None,          // nothing: the test answers
    ShowPin,       // "show_linkup_pin"; EnterPin() then links the device
    Activate,      // "show_activate_prompt"; "request_activate_device" links it
    NotFollowing,  // "show_linkup_not_following"
    Unsupported,   // "show_unsupported_player_error"
    Linked,        // "linkup_successful" at once
};

// What the service tells the player about the account it links to.
struct LinkupAccount {
    std::string email = "player@example.org";
    std::string gmEmail = "gm@example.org";
    std::string fullName = "Pat Player";
    std::string gmFullName = "Gale Master";
    double ampSamplePeriod = 0.1, minUpdatePeriod = 0.2, updatePeriod = 0.8;
    std::string reverbPresetsJson;  // a JSON array, or "" to leave the key out
};

// How a new connection is treated.
enum class AcceptMode {
    Accept,  // web-socket handshake
    Refuse,  // nobody listens: the connect itself fails
    Reject,  // the upgrade is answered "503 Service Unavailable"
    Stall,   // the TCP connection is taken and never answered
};

struct TestControllerOptions {
    std::string address = "127.0.0.1";
    int port = 0;         // 0: an ephemeral port
    std::string certPem;  // with keyPem: serve wss with this certificate chain
    std::string keyPem;
};

struct ReceivedMessage {
    int connection;  // 1 for the first accepted connection, and so on
    std::string text;
    bool isText;
};

class TestController {
public:
    explicit TestController(TestControllerOptions options = {});
    ~TestController();
    TestController(const TestController&) = delete;
    TestController& operator=(const TestController&) = delete;

    int Port() const;
    // ":PORT", the form of the player's PORT_WS setting.
    std::string PortSuffix() const;

    void SetFlow(LinkupFlow flow);
    void SetAccount(LinkupAccount account);
    void SetAcceptMode(AcceptMode mode);

    // Sends one text message on the newest open connection; false when none.
    bool Send(const std::string& text);
    // Sends {"message": name, "params": paramsJson}.
    bool SendMessage(const std::string& name, const std::string& paramsJson = "{}");
    // Sends a binary message.
    bool SendBinary(const std::string& data);
    // The PIN was entered on the web page: links the waiting device.
    bool EnterPin();
    // Ends the newest connection without a close frame.
    void Drop();
    // Ends it with a close frame.
    void Close(std::uint16_t code = 1000, const std::string& reason = "");
    // The newest connection goes silent, as a peer behind a network that
    // vanished: once its pending read has taken the next message it reads
    // nothing more (so pings go unanswered) and sends nothing, and the TCP
    // connection stays up.
    void Mute();
    // Ping control frames received on every connection so far.
    int Pings() const;

    // Connections whose handshake completed, and connections attempted at all.
    int Connections() const;
    int Attempts() const;
    bool IsConnected() const;      // the newest connection is open
    std::string LastHost() const;  // Host header of the newest handshake
    std::string LastTarget() const;

    std::vector<ReceivedMessage> Received() const;
    // The texts received whose "message" is `name`, in order.
    std::vector<std::string> ReceivedNamed(const std::string& name) const;
    // Waits until at least `count` texts named `name` have been received, or
    // `timeout` has passed; true when they have.
    bool WaitForReceived(const std::string& name, size_t count,
                         std::chrono::milliseconds timeout) const;
    void ClearReceived();

    // Called on the server's thread for each received text; replies may be sent from it.
    void OnMessage(std::function<void(const ReceivedMessage&)> handler);

    struct Impl;

private:
    std::shared_ptr<Impl> impl;
};

// The "message" of a JSON text, or "" when it has none.
std::string MessageName(const std::string& json);

}  // namespace testsupport
