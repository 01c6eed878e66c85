// The folder watcher over Linux inotify: IN_CLOSE_WRITE and IN_MOVED_TO on
// the folder itself, read on a thread of its own that a pipe wakes to stop.

#include <fcntl.h>
#include <poll.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>
#include <thread>

#include "platform/file_watcher.h"
#include "platform/log.h"

namespace platform {
namespace {

// Takes the error number as an argument because errno may change with the next library call. The
// text is the system's own, as for ENOENT "No such file or directory".
std::string systemError(int err) {
    return std::system_category().message(err);
}

class InotifyWatcher : public FileWatcher {
public:
    InotifyWatcher(int inotifyFd, int wakeRead, int wakeWrite, std::filesystem::path dir,
                   FileWatchCallbacks cbs)
        : fd(inotifyFd), wakeRd(wakeRead), wakeWr(wakeWrite), folder(std::move(dir)),
          callbacks(std::move(cbs)) {
        // Started in the constructor body, when every member run() reads is already set.
        thread = std::thread([this] { run(); });
    }
    // The byte makes wakeRd readable, which ends the endless poll in run(). The descriptors are
    // closed only after the join, so the thread can't touch a closed or reused one. Destroy the
    // watcher from outside its callbacks: they run on this thread, which cannot join itself.
    ~InotifyWatcher() override {
        (void)!::write(wakeWr, "x", 1);
        thread.join();
        ::close(fd);
        ::close(wakeRd);
        ::close(wakeWr);
    }

private:
    void run();
    void report(const inotify_event& e);

    int fd, wakeRd, wakeWr;
    std::filesystem::path folder;
    FileWatchCallbacks callbacks;
    std::thread thread;
};

void InotifyWatcher::run() {
    // Large enough for hundreds of events per read; aligned for inotify_event.
    alignas(inotify_event) char buffer[64 * 1024];
    for (;;) {
        pollfd p[2] = {{fd, POLLIN, 0}, {wakeRd, POLLIN, 0}};
        if (::poll(p, 2, -1) < 0) {
            if (errno == EINTR) continue;
            Log("FileWatcher: poll failed: " + systemError(errno));
            return;
        }
        // A stop request wins over waiting file events, which are then left unread.
        if (p[1].revents) return;
        ssize_t n = ::read(fd, buffer, sizeof buffer);
        // The descriptor is non-blocking, so a read with nothing to deliver goes back to waiting
        // in poll.
        if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
        if (n <= 0) {
            Log("FileWatcher: reading events failed: " + systemError(errno));
            return;
        }
        for (ssize_t at = 0; at < n;) {
            const auto& e = *reinterpret_cast<const inotify_event*>(buffer + at);
            report(e);
            // Events vary in length: a 16-byte header, then e.len bytes of padded name. With e.len
            // 16 the next event starts 32 bytes on.
            at += static_cast<ssize_t>(sizeof(inotify_event) + e.len);
        }
    }
}

// Runs on the watcher's thread. A std::exception from a callback ends here, since one leaving the
// thread function would terminate the process.
void InotifyWatcher::report(const inotify_event& e) {
    try {
        // The kernel dropped events, so the files they named are unknown and only a new listing
        // can find them.
        if (e.mask & IN_Q_OVERFLOW) {
            Log("FileWatcher: too many files at once in " + folder.string() + "; listing it again");
            if (callbacks.onOverflow) callbacks.onOverflow();
        } else if (e.mask & IN_IGNORED) {
            // The watch is gone for good, but the thread stays in poll until the destructor wakes
            // it.
            Log("FileWatcher: " + folder.string() + " is no longer watched (removed?)");
        } else if ((e.mask & (IN_CLOSE_WRITE | IN_MOVED_TO)) && e.len > 0 && callbacks.onFile) {
            callbacks.onFile(folder / e.name);
        }
    } catch (const std::exception& ex) {
        Log(std::string("FileWatcher: a callback failed: ") + ex.what());
    }
}

}  // namespace

std::unique_ptr<FileWatcher> WatchFolder(const std::filesystem::path& folder,
                                         FileWatchCallbacks callbacks, std::string& error) {
    int fd = ::inotify_init1(IN_CLOEXEC | IN_NONBLOCK);
    if (fd < 0) {
        error = "inotify_init1: " + systemError(errno);
        return nullptr;
    }
    // IN_ONLYDIR makes this fail for a path that is not a folder.
    if (::inotify_add_watch(fd, folder.c_str(), IN_CLOSE_WRITE | IN_MOVED_TO | IN_ONLYDIR) < 0) {
        error = "could not watch " + folder.string() + ": " + systemError(errno);
        ::close(fd);
        return nullptr;
    }
    int wake[2];
    if (::pipe2(wake, O_CLOEXEC | O_NONBLOCK) != 0) {
        error = "pipe2: " + systemError(errno);
        ::close(fd);
        return nullptr;
    }
    return std::make_unique<InotifyWatcher>(fd, wake[0], wake[1], folder, std::move(callbacks));
}

}  // namespace platform
