/*
 * Lists the audio outputs, or stores one of them as the player's choice. RunDevicesTool parses its
 * words, makes sure the data folder exists, opens the preferences in it and restores the stored
 * choice; only then does it print the list or hand a new choice to the engine. That order matters,
 * because the chosen device the list marks comes from those preferences. Once opened, the
 * preferences are closed on each way out.
 */
#include "app/tools/devices_tool.h"

#include <filesystem>
#include <optional>

#include "engine/output_device.h"
#include "platform/files.h"
#include "platform/log.h"
#include "platform/prefs.h"

namespace tools {
namespace {

constexpr const char* kUsage = "usage: quorvane devices [--choose DEVICE] [--data-dir DIR]\n";

// An absent `choose` means "print the list"; it is what RunDevicesTool branches on.
struct Options {
    std::optional<std::string> choose, dataDir;
};

// 0: parsed; 1: help shown; 2: usage error (said on `err`).
int parse(const std::vector<std::string>& args, Options& o, std::ostream& out, std::ostream& err) {
    // Starts at 1 because args[0] is the tool's own name.
    for (size_t i = 1; i < args.size(); ++i) {
        const std::string& a = args[i];
        // Moves `i` on to the value, so the loop doesn't read it as an option. `a` still refers to
        // the option itself, which the error text relies on.
        auto value = [&](std::optional<std::string>& into) {
            if (i + 1 >= args.size()) return false;
            into = args[++i];
            return true;
        };
        if (a == "--help" || a == "-h") {
            out << kUsage;  // the whole help is the command grammar's
            return 1;
        }
        if ((a == "--choose" || a == "--data-dir") &&
            !value(a == "--choose" ? o.choose : o.dataDir)) {
            err << "quorvane devices: " << a << " needs a value\n" << kUsage;
            return 2;
        }
        if (a != "--choose" && a != "--data-dir") {
            err << "quorvane devices: unknown option \"" << platform::Printable(a) << "\"\n"
                << kUsage;
            return 2;
        }
    }
    return 0;
}

// The number shown is the one OutputDeviceNamed takes back: both count from 0 over
// OutputDeviceChoices().
void printList(std::ostream& out) {
    auto list = engine::OutputDeviceChoices();
    const std::string& chosen = engine::ChosenOutputDevice();
    for (std::size_t i = 0; i < list.size(); ++i)
        out << (list[i].name == chosen ? "* " : "  ") << i << "  " << list[i].label << "\n";
}

}  // namespace

std::optional<std::string> OutputDeviceNamed(const std::string& text) {
    if (text == "default") return std::string();
    // Three digits at most, so stoul can't overflow: "12" is looked up as entry 12, while "2024"
    // is taken as a device's name.
    if (!text.empty() && text.size() < 4 &&
        text.find_first_not_of("0123456789") == std::string::npos) {
        auto list = engine::OutputDeviceChoices();
        std::size_t n = std::stoul(text);
        if (n >= list.size()) return std::nullopt;
        return list[n].name;
    }
    return text;
}

int RunDevicesTool(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
    Options o;
    // Help already shown ends as success, a usage error as 2.
    if (int parsed = parse(args, o, out, err); parsed != 0) return parsed == 1 ? 0 : 2;
    auto data = platform::ResolveDataDir(o.dataDir);
    std::error_code ec;
    std::filesystem::create_directories(data, ec);
    if (ec) {
        err << "quorvane devices: could not create the data folder " << data.string() << ": "
            << ec.message() << "\n";
        return 1;
    }
    platform::Prefs::Open(data / "prefs.sqlite3");
    engine::RestoreOutputDeviceChoice();
    int rc = 0;
    if (!o.choose) {
        printList(out);
    } else if (auto device = OutputDeviceNamed(*o.choose); !device) {
        err << "quorvane devices: there is no device " << *o.choose
            << " in the list (\"quorvane devices\" shows it)\n";
        rc = 2;
    } else {
        if (!engine::ChooseOutputDevice(*device)) {
            err << "quorvane devices: could not write the choice to "
                << platform::Prefs::FilePath().string() << "\n";
            platform::Prefs::Close();
            return 1;
        }
        if (device->empty())
            out << "The player will play through the default output.\n";
        else
            out << "The player will play through \"" << platform::Printable(*device) << "\".\n";
        // A device that isn't connected is still stored as the choice; the user is only told what
        // plays meanwhile.
        bool connected = false;
        for (const auto& entry : engine::OutputDeviceChoices())
            connected |= entry.name == *device && entry.connected;
        if (!connected)
            out << "It is not connected now; until it is, the player plays through the default "
                   "output.\n";
    }
    platform::Prefs::Close();
    return rc;
}

}  // namespace tools
