#include "app/command_line.h"

#include <cstdlib>

namespace {
bool parseSeconds(const std::string& text, double& out) {
    char* end = nullptr;
    out = std::strtod(text.c_str(), &end);
    return !text.empty() && end && *end == '\0' && out >= 0;
}
bool parsePort(const std::string& text, std::optional<int>& out) {
    if (text.empty() || text.size() > 5 ||
        text.find_first_not_of("0123456789") != std::string::npos)
        return false;
    int port = std::stoi(text);
    if (port < 1 || port > 65535) return false;
    out = port;
    return true;
}
}  // namespace

CommandLine ParseCommandLine(int argc, char** argv) {
    CommandLine cl;
    std::vector<std::string> args(argv + 1, argv + argc);
    if (!args.empty() && (args[0] == "soundset" || args[0] == "play" || args[0] == "link")) {
        cl.tool = args;
        return cl;
    }
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        auto value = [&](std::optional<std::string>& into) {
            if (i + 1 >= args.size()) {
                cl.error = a + " needs a value";
                return;
            }
            into = args[++i];
        };
        if (a == "--help" || a == "-h")
            cl.help = true;
        else if (a == "--version")
            cl.version = true;
        else if (a == "--headless")
            cl.headless = true;
        else if (a == "--online")
            cl.online = true;
        else if (a == "--ui-gallery")
            cl.uiGallery = true;
        else if (a == "--install-desktop-entry")
            cl.installDesktopEntry = true;
        else if (a == "--data-dir")
            value(cl.dataDir);
        else if (a == "--log-file")
            value(cl.logFile);
        else if (a == "--screenshot")
            value(cl.screenshot);
        else if (a == "--hrtf") {
            value(cl.hrtf);
            platform::HrtfMode mode;
            if (cl.hrtf && !ParseHrtfMode(*cl.hrtf, mode))
                cl.error = "--hrtf needs auto, on or off, not \"" + *cl.hrtf + "\"";
        } else if (a == "--link-port") {
            std::optional<std::string> port;
            value(port);
            if (port && !parsePort(*port, cl.linkPort))
                cl.error = "--link-port needs a port from 1 to 65535, not \"" + *port + "\"";
        } else if (a == "--run-for") {
            std::optional<std::string> secs;
            value(secs);
            if (secs && !parseSeconds(*secs, cl.runForSecs))
                cl.error = "--run-for needs a number of seconds, not \"" + *secs + "\"";
        } else {
            cl.error = "unknown option \"" + a + "\" (see --help)";
        }
        if (!cl.error.empty()) break;
    }
    return cl;
}

bool ParseHrtfMode(const std::string& text, platform::HrtfMode& out) {
    if (text == "auto")
        out = platform::HrtfMode::Auto;
    else if (text == "on")
        out = platform::HrtfMode::On;
    else if (text == "off")
        out = platform::HrtfMode::Off;
    else
        return false;
    return true;
}

const char* UsageText() {
    return "usage: quorvane [options]\n"
           "       quorvane soundset inspect PATH\n"
           "       quorvane soundset list [--data-dir DIR]\n"
           "       quorvane soundset manifest DIR --base-url URL [--output FILE]\n"
           "       quorvane soundset install [--reinstall] SLUG... | --all-updates [--data-dir "
           "DIR]\n"
           "       quorvane play PATH [--mood TITLE] [--element SLUG]... [--run-for SECONDS]"
           " [--render-to FILE.wav]\n"
           "       quorvane link LINK [--data-dir DIR]   hand a link to the player\n"
           "\n"
           "options:\n"
           "  --help               show this text\n"
           "  --version            print the player version\n"
           "  --data-dir DIR       keep the player's data in DIR (default $QUORVANE_DATA_DIR,\n"
           "                       else $XDG_DATA_HOME/quorvane)\n"
           "  --headless           no window: audio only\n"
           "  --online             the online player, remote-controlled by the controller\n"
           "  --run-for SECONDS    quit in order after SECONDS\n"
           "  --hrtf auto|on|off   binaural rendering for headphones (default: the \"hrtf\"\n"
           "                       preference, else auto: on where the system reports\n"
           "                       headphones)\n"
           "  --link-port N        serve links on 127.0.0.1 port N, for this and later runs\n"
           "                       (default 8888; links copied for another port stop working)\n"
           "  --log-file FILE      also write the log to FILE\n"
           "  --screenshot FILE    render the interface offscreen, write it as PNG and quit\n"
           "  --ui-gallery         show every toolkit widget (for skin work)\n"
           "  --install-desktop-entry  make \"quorvane link\" this user's handler of\n"
           "                       quorvane-velmar: links (with --data-dir or\n"
           "                       $QUORVANE_DATA_DIR: for that folder); the installed\n"
           "                       package already makes it every user's handler\n";
}
