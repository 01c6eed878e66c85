/*
 * Points the process log at a file and remembers where it went, so that messages can name it.
 * OpenLog takes the explicit file or the data folder's log, rotating only the latter, and LogHint
 * reads the path and the terminal flag it leaves behind.
 */
#include "app/program_log.h"

#include <cstdint>

#include "app/tools/command_grammar.h"
#include "platform/files.h"
#include "platform/log.h"

namespace fs = std::filesystem;

namespace {
std::optional<fs::path> logPath;
bool logOnTerminal = false;

// Keeps the previous log beside a new one once it grew past kMaxLogBytes.
void rotate(const fs::path& log) {
    std::error_code ec;
    // On failure file_size returns the largest value, so a missing log gets past the size test and
    // is stopped by ec.
    if (fs::file_size(log, ec) <= kMaxLogBytes || ec) return;
    fs::rename(log, fs::path(log) += ".1", ec);
}
}  // namespace

fs::path DataFolderLog(const fs::path& dataDir) {
    return dataDir / "quorvane.log";
}

bool OpenLog(const CommandLine& cl) {
    logOnTerminal = cl.verbose;
    platform::SetLogToStderr(cl.verbose);
    if (cl.logFile) {
        if (!platform::SetLogFile(*cl.logFile)) return false;
        logPath = fs::absolute(*cl.logFile);
        return true;
    }
    fs::path data = platform::ResolveDataDir(cl.dataDir);
    const tools::ToolSpec* spec = tools::FindTool(cl.toolName);
    std::error_code ec;
    if (cl.toolName.empty() || (spec && spec->takesDataDir)) fs::create_directories(data, ec);
    // Without a data folder the run goes on with no log file, and LogPath stays empty.
    if (!fs::is_directory(data, ec)) return true;
    fs::path log = DataFolderLog(data);
    rotate(log);
    // A data folder the program cannot write to still lets the tool run.
    if (platform::SetLogFile(log.string())) logPath = fs::absolute(log);
    return true;
}

const std::optional<fs::path>& LogPath() {
    return logPath;
}

std::string LogHint() {
    if (logOnTerminal || !logPath) return "";
    return " (the log, " + logPath->string() + ", tells more)";
}
