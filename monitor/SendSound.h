#pragma once
// The monitor's screen for making the camera phone play one of ten melodies. Each melody has a
// play button, which asks the service to make the camera play it (or stop), and a listen button,
// which previews the melody here from the application's own resources. A button's title carries
// its state: a play button titled with the stop text is playing, and so is a listen button.
// The melody last asked for is kept for the whole application ("playedMusic"), so the screen shows
// it playing whenever it opens again, whichever camera it is opened for.
#include <array>
#include <memory>
#include <string>

#include "platform/ui/ViewController.h"

namespace media {
class AudioPlayer;
}
namespace ui {
class Button;
class Label;
}  // namespace ui

class SendSound : public ui::ViewController {
public:
    static constexpr int kMelodyCount = 10;
    static constexpr const char* kPlayedMusicKey = "playedMusic";
    static constexpr const char* kStopName = "zorvik_0.m4a";
    static constexpr double kHudDuration = 2.0;

    // The camera's code, set while the monitor screen prepares the segue.
    const std::string& translationCode() const { return translationCode_; }
    void setTranslationCode(std::string value) { translationCode_ = std::move(value); }
    const std::shared_ptr<ui::Button>& backArrow() const { return backArrow_; }
    const std::shared_ptr<ui::Label>& titleLabel() const { return titleLabel_; }
    const std::shared_ptr<ui::Label>& melodysLabel() const { return melodysLabel_; }
    // Melody N is at index N - 1.
    const std::array<std::shared_ptr<ui::Button>, kMelodyCount>& play() const { return play_; }
    const std::array<std::shared_ptr<ui::Button>, kMelodyCount>& liste() const { return liste_; }
    // The local preview; none until the first one.
    const std::shared_ptr<media::AudioPlayer>& audioPlayer() const { return audioPlayer_; }

    // "zorvik_N.m4a": the name the camera plays and the preview's file among the resources.
    static std::string melodyFile(int melody);

    void loadView() override;
    void viewWillAppear(bool animated) override;

    // The button actions of melody N (1 to 10).
    void playMelody(int melody, ui::Button& sender);
    void listenMelody(int melody, ui::Button& sender);
    // Stops a running preview and leaves.
    void backButton();
    // Asks the camera to play melody 1 and confirms it; no control of the screen offers it.
    void sendPreloadedSound();
    void showHUDWithText(const std::string& text);

private:
    std::string translationCode_;
    std::shared_ptr<ui::Button> backArrow_;
    std::shared_ptr<ui::Label> titleLabel_;
    std::shared_ptr<ui::Label> melodysLabel_;
    std::array<std::shared_ptr<ui::Button>, kMelodyCount> play_;
    std::array<std::shared_ptr<ui::Button>, kMelodyCount> liste_;
    std::shared_ptr<media::AudioPlayer> audioPlayer_;

    std::shared_ptr<ui::Button> makeMelodyButton(const ui::Rect& frame, void (SendSound::*action)(int, ui::Button&),
                                                 int melody);
    // The play request; `onFailure` runs after the busy overlay went.
    void sendAudio(const std::string& name, std::function<void()> onSuccess, std::function<void()> onFailure);
    void stopPreview();
};
