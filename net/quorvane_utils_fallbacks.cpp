// The cache fallbacks of the request queue: a successful reply is kept in the
// cache folder, and a failed one is answered from that copy or from a
// built-in resource.

#include <filesystem>

#include "net/quorvane_utils.h"
#include "net/user_messages.h"
#include "platform/crypto.h"
#include "platform/files.h"
#include "platform/log.h"

using platform::Log;
using platform::RedactUrl;

namespace {

namespace fs = std::filesystem;

// Replaces the cache file in one rename, so a crash never leaves half a reply.
// Returns "" or the reason.
std::string writeCache(const std::string& file, const std::vector<std::uint8_t>& bytes) {
    std::error_code ec;
    fs::create_directories(fs::path(file).parent_path(), ec);
    return platform::WriteFileAtomic(
        file, std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

void writeCacheLogged(const std::string& file, const std::vector<std::uint8_t>& bytes) {
    std::string error = writeCache(file, bytes);
    if (!error.empty()) Log("Error " + error);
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
        if (!cacheExists(file)) {
            net::UserMessages::ShowError(
                "Attention!",
                "Quorvane cannot access the internet. Please check your internet connection.");
            Log("There was an error accessing: " + RedactUrl(url));
        }
        QueueWWWCallback(FILE_URL_PREFIX + file, WWWFormPtr{}, callback);
        return nullptr;
    });
}

namespace {

void resortToResource(const std::string& error, const std::string& resource,
                      const QuorvaneUtils::SourcedStringReaderCallback& callback) {
    Log(error + " - Resorting to bundled " + resource);
    std::optional<std::string> text;
    if (!resource.empty()) text = platform::LoadResourceText(resource);
    if (callback) callback(std::move(text), QuorvaneUtils::ReplySource::Resource);
}

}  // namespace

void QuorvaneUtils::WWWElseFileElseResourceStringReader(const std::string& url, WWWFormPtr form,
                                                        const std::string& hashable,
                                                        const std::string& resource,
                                                        StringReaderCallback callback,
                                                        bool skip_queue) {
    WWWElseFileElseResourceSourcedReader(
        url, std::move(form), hashable, resource,
        [callback](std::optional<std::string> text, ReplySource) {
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
            if (callback) callback(www.Text(), ReplySource::Network);
            return nullptr;
        }
        if (!cacheExists(file)) {
            resortToResource(www.Error(), resource, callback);
            return nullptr;
        }
        Log(www.Error() + " - Resorting to cache of " + file);
        WWWCallback::InitAndAddComponent(RequestHost(), FILE_URL_PREFIX + file, WWWFormPtr{},
                                         [resource, callback](WWW& cached) -> TexturePtr {
                                             // A copy that vanished or cannot be read falls through
                                             // to the resource.
                                             if (!cached.Error().empty())
                                                 resortToResource(cached.Error(), resource,
                                                                  callback);
                                             else if (callback)
                                                 callback(cached.Text(), ReplySource::Cache);
                                             return nullptr;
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
    if (!cacheExists(file)) {
        textureFromNetwork(url, file, resource, callback, existingTexture);
        return;
    }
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
}
