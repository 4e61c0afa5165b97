/*
 * Tries "<stem>.mp4", then "<stem>-2.mp4" up to "<stem>-100.mp4", keeping the first name a writer
 * accepts; after 100 refusals the result is null.
 */
#include "camera/detect/TemporaryMovie.h"

#include "platform/media/MovieWriter.h"

std::shared_ptr<media::MovieWriter> TemporaryMovie::createWriter(const std::string& folder, const std::string& stem) {
    for (int attempt = 1; attempt <= kMaxNameAttempts; ++attempt) {
        std::string name = attempt == 1 ? stem : stem + "-" + std::to_string(attempt);
        if (auto writer = media::MovieWriter::create(folder + "/" + name + ".mp4", media::FileType::mpeg4)) return writer;
    }
    return nullptr;
}
