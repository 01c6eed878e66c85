// The cache fallbacks of the request queue: a successful reply is kept in the
// cache folder, and a failed one is answered from that copy or from a
// built-in resource.

#include <condition_variable>
#include <filesystem>
#include <map>
#include <mutex>
#include <utility>

#include "net/quorvane_utils.h"
#include "net/threaded_job.h"
#include "net/user_messages.h"
#include "platform/crypto.h"
#include "platform/files.h"
#include "platform/log.h"

using platform::Log;
using platform::RedactUrl;

namespace {

namespace fs = std::filesystem;

// Replaces the cache file in one rename, so a crash never leaves half a reply
// and a failed write (a full disk) keeps the old copy. Returns "" or the reason.
std::string writeCache(const std::string& file, const std::vector<std::uint8_t>& bytes) {
    std::error_code ec;
    fs::create_directories(fs::path(file).parent_path(), ec);
    return platform::WriteFileAtomic(
        file, std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

using SharedBytes = std::shared_ptr<const std::vector<std::uint8_t>>;

// The cache copies being written on background jobs, so the frame loop never
// waits for the disk (a flush can take a quarter of a second while a download
// writes). One job at a time per file: a copy that arrives while its file is
// being written waits, and only the newest waiting copy is written after it,
// so an earlier copy never lands over a later one. Safe on any thread; never
// destroyed, so a job still running at exit finds it.
class CacheWrites {
public:
    static CacheWrites& instance() {
        static auto* writes = new CacheWrites();
        return *writes;
    }

    void write(const std::string& file, SharedBytes bytes) {
        {
            std::scoped_lock guard(lock);
            auto [at, fresh] = files.try_emplace(file);
            if (!fresh) {
                at->second = std::move(bytes);  // replaces an older waiting copy
                return;
            }
        }
        try {
            std::make_shared<Job>(file, std::move(bytes))->Start();
        } catch (const std::exception& e) {  // no thread to be had: the old copy stays
            Log("Error could not write " + file + ": " + e.what());
            std::scoped_lock guard(lock);
            files.erase(file);
            idle.notify_all();
        }
    }

    bool pending(const std::string& file) const {
        std::scoped_lock guard(lock);
        return files.count(file) != 0;
    }
    int pendingCount() const {
        std::scoped_lock guard(lock);
        return int(files.size());
    }
    void flush() {
        std::unique_lock guard(lock);
        idle.wait(guard, [this] { return files.empty(); });
    }

private:
    class Job : public ThreadedJob {
    public:
        Job(std::string f, SharedBytes b) : file(std::move(f)), bytes(std::move(b)) {}

    protected:
        void ThreadFunction() override { instance().drain(file, std::move(bytes)); }

    private:
        std::string file;
        SharedBytes bytes;
    };

    // On the job's thread: writes `bytes`, then each copy that arrived meanwhile.
    void drain(const std::string& file, SharedBytes bytes) {
        for (;;) {
            std::string error;
            try {
                error = writeCache(file, *bytes);
            } catch (const std::exception& e) {
                error = "could not write " + file + ": " + e.what();
            }
            if (!error.empty()) Log("Error " + error);
            std::scoped_lock guard(lock);
            auto at = files.find(file);
            if (at->second) {
                bytes = std::exchange(at->second, nullptr);
                continue;
            }
            files.erase(at);
            idle.notify_all();
            return;
        }
    }

    mutable std::mutex lock;
    std::condition_variable idle;
    // Files being written, each with the copy waiting to be written next (or null).
    std::map<std::string, SharedBytes> files;
};

// Main thread: tasks waiting for a file's writes before reading it.
int waitingForWrites = 0;

void writeCacheLogged(const std::string& file, const std::vector<std::uint8_t>& bytes) {
    CacheWrites::instance().write(file, std::make_shared<const std::vector<std::uint8_t>>(bytes));
}

// Runs `then` once no copy of `file` is being written: at once, or in a later
// frame (a task of the request host, dropped with it), so a read of the cache
// sees the newest copy.
void afterCacheWrites(const std::string& file, std::function<void()> then) {
    if (!CacheWrites::instance().pending(file)) return then();
    struct Waiting {
        Waiting() { ++waitingForWrites; }
        ~Waiting() { --waitingForWrites; }
    };
    QuorvaneUtils::RequestHost().StartTask([file, then = std::move(then),
                                            waiting = std::make_shared<Waiting>()]() mutable {
        if (CacheWrites::instance().pending(file))
            return platform::Wait::For([file] { return !CacheWrites::instance().pending(file); });
        waiting.reset();
        then();
        return platform::Wait::Finished();
    });
}

bool cacheExists(const std::string& file) {
    std::error_code ec;
    return fs::is_regular_file(file, ec);
}

// The picture in `bytes`, in `existing` when given; null when the bytes do not
// decode as a picture.
TexturePtr decodeTexture(const std::vector<std::uint8_t>& bytes, const TexturePtr& existing,
                         const std::string& from) {
    auto decoded = platform::DecodeImage(bytes);
    if (!decoded.picture) {
        Log("QuorvaneUtils: " + from + " is not a picture: " + decoded.error);
        return nullptr;
    }
    TexturePtr texture = existing ? existing : std::make_shared<Texture>();
    texture->encoded = bytes;
    texture->picture = decoded.picture;
    return texture;
}

}  // namespace

int QuorvaneUtils::PendingCacheWrites() {
    return CacheWrites::instance().pendingCount() + waitingForWrites;
}

void QuorvaneUtils::FlushCacheWrites() {
    CacheWrites::instance().flush();
}

std::string QuorvaneUtils::CacheFileName(const std::string& hashable) {
    return CacheDir() + Md5Sum(hashable);
}

std::string QuorvaneUtils::CacheTextureFileName(const std::string& url) {
    std::string extension = url.substr(url.rfind('.') + 1);
    // A URL whose last "." sits before a "/" (a host name) has no file
    // extension; the part after it would make a path, not a name.
    if (extension.find_first_of("/\\") != std::string::npos) return CacheDir() + Md5Sum(url);
    return CacheDir() + Md5Sum(url) + "." + extension;
}

void QuorvaneUtils::WWWElseFile(const std::string& url, WWWFormPtr form,
                                const std::string& hashable, WWWFinishFunction callback) {
    std::string file = CacheFileName(hashable);
    QueueWWWCallback(url, std::move(form), [url, file, callback](WWW& www) -> TexturePtr {
        if (www.Error().empty()) {
            writeCacheLogged(file, www.Bytes());
            return callback ? callback(www) : nullptr;
        }
        Log(www.Error() + " - Resorting to cache of " + file);
        afterCacheWrites(file, [url, file, callback] {
            if (!cacheExists(file)) {
                net::UserMessages::ShowError(
                    "Attention!",
                    "Quorvane cannot access the internet. Please check your internet connection.");
                Log("There was an error accessing: " + RedactUrl(url));
            }
            QueueWWWCallback(FILE_URL_PREFIX + file, WWWFormPtr{}, callback);
        });
        return nullptr;
    });
}

namespace {

// `why` is what failed last (the request, or the cached copy after it).
void resortToResource(const std::string& why, const std::string& networkError,
                      const std::string& resource,
                      const QuorvaneUtils::SourcedStringReaderCallback& callback) {
    Log(why + " - Resorting to bundled " + resource);
    std::optional<std::string> text;
    if (!resource.empty()) text = platform::LoadResourceText(resource);
    if (callback) callback(std::move(text), QuorvaneUtils::ReplySource::Resource, networkError);
}

// The reply's cached copy, else the built-in resource, after a failure.
void fromCacheElseResource(const std::string& file, const std::string& resource,
                           const std::string& error,
                           const QuorvaneUtils::SourcedStringReaderCallback& callback) {
    if (!cacheExists(file)) return resortToResource(error, error, resource, callback);
    Log(error + " - Resorting to cache of " + file);
    WWWCallback::InitAndAddComponent(
        QuorvaneUtils::RequestHost(), QuorvaneUtils::FILE_URL_PREFIX + file, WWWFormPtr{},
        [resource, callback, error](WWW& cached) -> TexturePtr {
            // A copy that vanished or cannot be read falls through to the resource.
            if (!cached.Error().empty())
                resortToResource(cached.Error(), error, resource, callback);
            else if (callback)
                callback(cached.Text(), QuorvaneUtils::ReplySource::Cache, error);
            return nullptr;
        });
}

}  // namespace

void QuorvaneUtils::WWWElseFileElseResourceStringReader(const std::string& url, WWWFormPtr form,
                                                        const std::string& hashable,
                                                        const std::string& resource,
                                                        StringReaderCallback callback,
                                                        bool skip_queue) {
    WWWElseFileElseResourceSourcedReader(
        url, std::move(form), hashable, resource,
        [callback](std::optional<std::string> text, ReplySource, const std::string&) {
            if (callback) callback(std::move(text));
        },
        skip_queue);
}

void QuorvaneUtils::WWWElseFileElseResourceSourcedReader(const std::string& url, WWWFormPtr form,
                                                         const std::string& hashable,
                                                         const std::string& resource,
                                                         SourcedStringReaderCallback callback,
                                                         bool skip_queue) {
    std::string file = CacheFileName(hashable);
    auto onReply = [file, resource, callback](WWW& www) -> TexturePtr {
        if (www.Error().empty()) {
            writeCacheLogged(file, www.Bytes());
            if (callback) callback(www.Text(), ReplySource::Network, "");
            return nullptr;
        }
        afterCacheWrites(file, [file, resource, callback, error = www.Error()] {
            fromCacheElseResource(file, resource, error, callback);
        });
        return nullptr;
    };
    if (skip_queue)
        WWWCallback::InitAndAddComponent(RequestHost(), url, std::move(form), onReply);
    else
        QueueWWWCallback(url, std::move(form), onReply);
}

namespace {

// The network, else the built-in image; only a reply that decodes is cached.
void textureFromNetwork(const std::string& url, const std::string& file,
                        const std::string& resource, const QuorvaneUtils::TextureCallback& callback,
                        const TexturePtr& existingTexture) {
    QuorvaneUtils::QueueWWWCallback(url, [=](WWW& www) {
        if (www.Error().empty()) {
            if (auto texture = decodeTexture(www.Bytes(), existingTexture, RedactUrl(url))) {
                writeCacheLogged(file, www.Bytes());
                if (callback) callback(texture);
                return;
            }
        }
        auto bytes = resource.empty() ? std::nullopt : platform::LoadResourceBytes(resource);
        TexturePtr texture = bytes ? decodeTexture(*bytes, nullptr, resource) : nullptr;
        if (callback) callback(texture);
    });
}

}  // namespace

void QuorvaneUtils::CacheElseWWWElseResourceTexture(const std::string& url,
                                                    const std::string& resource,
                                                    TextureCallback callback,
                                                    TexturePtr existingTexture) {
    std::string file = CacheTextureFileName(url);
    afterCacheWrites(file, [=] {
        if (!cacheExists(file))
            return textureFromNetwork(url, file, resource, callback, existingTexture);
        QueueWWWCallback(FILE_URL_PREFIX + file, [=](WWW& www) {
            if (www.Error().empty()) {
                if (auto texture = decodeTexture(www.Bytes(), existingTexture, file)) {
                    if (callback) callback(texture);
                    return;
                }
                // A copy that does not decode is of no use: fetch the picture again.
                std::error_code ec;
                fs::remove(file, ec);
            }
            textureFromNetwork(url, file, resource, callback, existingTexture);
        });
    });
}
