/*
 * Passes each message to the matching handler of the installed sink, or writes it to the log when
 * that handler is empty, so messages sent before SetSink still leave a trace.
 */
#include "net/user_messages.h"

#include "platform/log.h"

namespace net {

UserMessages::Sink UserMessages::sink;

void UserMessages::ShowError(const std::string& title, const std::string& text) {
    if (sink.showError)
        sink.showError(title, text);
    else
        platform::Log("UserMessages::ShowError: " + title + " " + text);
}

void UserMessages::Notify(const std::string& text) {
    if (sink.notify)
        sink.notify(text);
    else
        platform::Log("UserMessages::Notify: " + text);
}

void UserMessages::SetSink(Sink s) {
    sink = std::move(s);
}

}  // namespace net
