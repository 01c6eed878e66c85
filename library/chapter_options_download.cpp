// The download of a soundset by its manifest and its installation.

#include "library/chapter_options.h"

void ChapterOptions::CommenceDownload() {}

void ChapterOptions::CancelDownload() {
    downloadingManifest = false;
    manifest = nullptr;
}

void ChapterOptions::ManifestDownloadComplete(std::optional<std::string> sr) {
    (void)sr;
    downloadingManifest = false;
}

void ChapterOptions::OnDownloadFailed() {
    manifest = nullptr;
}

void ChapterOptions::CompleteInstallation() {
    manifest = nullptr;
}

bool ChapterOptions::IsDownloading() const {
    return downloadingManifest || manifest != nullptr;
}

int ChapterOptions::DownloadProgress() const {
    return -1;
}

int ChapterOptions::GetDownloadAvgBitrate() const {
    return 0;
}

int ChapterOptions::GetDownloadETA() const {
    return 0;
}
