#include "core/RemoteSounds.h"

#include <filesystem>

#include "core/ServiceAddress.h"
#include "platform/base/Bundle.h"
#include "platform/base/Log.h"
#include "platform/base/Paths.h"
#include "platform/media/AudioPlayer.h"
#include "platform/net/QueryBuilder.h"

namespace {

// A last path component that cannot leave its folder on any system we serve files from.
bool isSafeName(const std::string& name) {
    return base::Paths::isPlainFileName(name) && name.find('\\') == std::string::npos;
}

// The console tells whoever watches the camera phone that the sound came through to the end.
void logOutcome(const std::shared_ptr<media::AudioPlayer>& player, const std::string& what) {
    base::Log::log(what + " plays");
    player->setCompletion([what](bool finished) {
        base::Log::log(what + (finished ? " played to the end" : " could not be played"));
    });
}

// Stopped as well as released: whoever else still holds the player must not hear it go on.
void stop(std::shared_ptr<media::AudioPlayer>& player) {
    if (player) player->stop();
    player.reset();
}

}  // namespace

void RemoteSounds::playAudioNamed(const std::string& name) {
    if (name.find(kMelodyMarker) != std::string::npos) {
        playMelody(name);
    } else {
        playVoiceMessage(name);
    }
}

std::string RemoteSounds::melodyPath(const std::string& name) {
    if (!isSafeName(name)) return {};
    const std::string path = base::Bundle::main()->bundlePath() + "/" + name;
    std::error_code error;
    // A link could lead out of the resources: only a regular file counts.
    return std::filesystem::is_regular_file(std::filesystem::symlink_status(path, error)) ? path : "";
}

std::string RemoteSounds::voiceMessageAddress(const std::string& name) {
    if (!isSafeName(name)) return {};
    return ServiceAddress::files(net::QueryBuilder::encode(name));
}

void RemoteSounds::playMelody(const std::string& name) {
    // The melody before stops whether or not a new one starts.
    stop(audioPlayer_);
    const std::string path = melodyPath(name);
    if (path.empty()) return;
    std::string error;
    audioPlayer_ = media::AudioPlayer::withContentsOfFile(path, &error);
    if (!audioPlayer_) {
        base::Log::log("Melody " + name + " cannot be played: " + error);
        return;
    }
    logOutcome(audioPlayer_, "Melody " + name);
    audioPlayer_->play();
}

void RemoteSounds::playVoiceMessage(const std::string& name) {
    stop(webPlayer_);
    const std::string address = voiceMessageAddress(name);
    if (address.empty()) {
        base::Log::log("Voice message refused: not a plain file name");
        return;
    }
    webPlayer_ = media::AudioPlayer::withURL(address);
    logOutcome(webPlayer_, "Voice message " + name);
    webPlayer_->play();
}
