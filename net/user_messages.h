#pragma once
// Error dialogs and notifications raised below the screens (the request
// queue's fallbacks, downloads). The screens install a sink that shows them;
// until one is installed each message is logged. Main thread only.

#include <functional>
#include <string>

namespace net {

class UserMessages {
public:
    struct Sink {
        // A modal error dialog with a title ("Attention!") and a text.
        std::function<void(const std::string& title, const std::string& text)> showError;
        // A short notification ("Soundset is installed").
        std::function<void(const std::string& text)> notify;
    };

    static void ShowError(const std::string& title, const std::string& text);
    static void Notify(const std::string& text);
    // Replaces the sink; an empty member falls back to logging.
    static void SetSink(Sink sink);

private:
    static Sink sink;
};

}  // namespace net
