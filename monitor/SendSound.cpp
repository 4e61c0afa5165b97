// The melody screen: play_ requests to the service and local previews.
#include "monitor/SendSound.h"

#include <nlohmann/json.hpp>

#include "core/QZHUD.h"
#include "core/QZLocalizationSystem.h"
#include "core/ServiceAddress.h"
#include "core/Palette.h"
#include "monitor/SettingsScreenTop.h"
#include "platform/base/Bundle.h"
#include "platform/base/Log.h"
#include "platform/base/UserDefaults.h"
#include "platform/media/AudioPlayer.h"
#include "platform/net/HttpClient.h"
#include "platform/ui/Button.h"
#include "platform/ui/Label.h"
#include "platform/ui/Layer.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/Screen.h"

namespace {
// Rows start 140 points down, and the section label sits 40 above them (y 100). Each row is 48
// tall and holds 40-tall buttons, so melody N's row is at 140 + (N - 1) * 48, which puts melody 10
// at 572.
constexpr double kListTop = 140;
constexpr double kMelodyRowHeight = 48;
constexpr double kButtonGap = 12;

base::UserDefaults& defaults() { return base::UserDefaults::standard(); }
}  // namespace

std::string SendSound::melodyFile(int melody) { return "zorvik_" + std::to_string(melody) + ".m4a"; }

void SendSound::loadView() {
    // The shared top gives the root, arrow and title; a tap on the arrow reaches `backButton`.
    auto top = SettingsScreenTop::build(weakly(&SendSound::backButton));
    auto root = top.root;
    backArrow_ = top.backArrow;
    titleLabel_ = top.titleLabel;
    // The width between the side margins, for example 375 - 40 = 335 on a 375-point screen.
    const double width = ui::Screen::main().bounds().width() - 2 * SettingsScreenTop::kSideMargin;
    melodysLabel_ = std::make_shared<ui::Label>(ui::Rect{SettingsScreenTop::kSideMargin, kListTop - 40, width, 30});
    melodysLabel_->setFont(ui::Font::boldSystem(17));
    melodysLabel_->setTextColor(ui::Color::white());
    root->addSubview(melodysLabel_);

    // Two buttons split the row around the gap; with a width of 335 each one is (335 - 12) / 2 =
    // 161.5.
    const double buttonWidth = (width - kButtonGap) / 2;
    for (int melody = 1; melody <= kMelodyCount; ++melody) {
        const double y = kListTop + (melody - 1) * kMelodyRowHeight;
        play_[melody - 1] = makeMelodyButton({SettingsScreenTop::kSideMargin, y, buttonWidth, kMelodyRowHeight - 8}, &SendSound::playMelody, melody);
        liste_[melody - 1] = makeMelodyButton({SettingsScreenTop::kSideMargin + buttonWidth + kButtonGap, y, buttonWidth, kMelodyRowHeight - 8},
                                             &SendSound::listenMelody, melody);
        root->addSubview(play_[melody - 1]);
        root->addSubview(liste_[melody - 1]);
    }
    setView(root);
}

std::shared_ptr<ui::Button> SendSound::makeMelodyButton(const ui::Rect& frame,
                                                        void (SendSound::*action)(int, ui::Button&), int melody) {
    auto button = std::make_shared<ui::Button>(frame);
    button->setBackgroundColor(Palette::accentGreen());
    button->setTitleColor(ui::Color::white());
    button->layer().setCornerRadius(12);
    // The lambda captures the member pointer and the melody, so one helper wires both the play and
    // the listen buttons. The sender is cast back to Button because only buttons get this action.
    onAction(*button, ui::ControlEvent::touchUpInside, [action, melody](SendSound& self, ui::Control& sender) {
        (self.*action)(melody, static_cast<ui::Button&>(sender));
    });
    return button;
}

void SendSound::viewWillAppear(bool animated) {
    ui::ViewController::viewWillAppear(animated);
    titleLabel_->setText(localized("monitoring.send_audio"));
    melodysLabel_->setText(localized("monitoring.send_audio_default"));
    // A missing key reads as "0", which matches no melody, so every play button then shows the
    // idle title.
    const auto played = defaults().stringForKey(kPlayedMusicKey).value_or("0");
    for (int melody = 1; melody <= kMelodyCount; ++melody) {
        const bool playing = played == std::to_string(melody);
        play_[melody - 1]->setTitle(localized(playing ? "monitoring.send_audio_stop" : "monitoring.send_audio"));
        liste_[melody - 1]->setTitle(localized("monitoring.send_audio_listen"));
    }
}

void SendSound::playMelody(int melody, ui::Button& sender) {
    const auto previousTitle = sender.title();
    const auto previousPlayed = defaults().stringForKey(kPlayedMusicKey);
    // The button's title is the only record of whether this melody is playing.
    const bool stopping = previousTitle == localized("monitoring.send_audio_stop");
    // The restore callback needs its own owning pointer so the button outlives this call until the
    // service answers.
    const auto button = std::static_pointer_cast<ui::Button>(sender.shared_from_this());
    // The button shows the asked state at once and goes back to what it showed when the service
    // did not take the request: the camera plays what it played before.
    const auto restore = [self = strongSelf(this), button, previousTitle, previousPlayed] {
        button->setTitle(previousTitle);
        if (previousPlayed) {
            defaults().setString(*previousPlayed, kPlayedMusicKey);
        } else {
            defaults().removeObjectForKey(kPlayedMusicKey);
        }
    };
    if (stopping) {
        sendAudio(kStopName, {}, restore);
        sender.setTitle(localized("monitoring.send_audio_play"));
        // "0" is what `viewWillAppear` reads as nothing playing.
        defaults().setString("0", kPlayedMusicKey);
    } else {
        // The stored melody and the title change as soon as the request goes out, without waiting
        // for the answer; only a failure undoes them.
        defaults().setString(std::to_string(melody), kPlayedMusicKey);
        sendAudio(melodyFile(melody), {}, restore);
        sender.setTitle(localized("monitoring.send_audio_stop"));
    }
}

void SendSound::listenMelody(int melody, ui::Button& sender) {
    // At most one preview plays: any running one stops before anything else happens.
    stopPreview();
    // The other listen buttons go back to idle, since their previews were just stopped.
    for (const auto& button : liste_) {
        if (button.get() != &sender) button->setTitle(localized("monitoring.send_audio_listen"));
    }
    // A second tap on a previewing button only ends the preview; the stop above already silenced
    // it.
    if (sender.title() == localized("monitoring.send_audio_stop")) {
        sender.setTitle(localized("monitoring.send_audio_listen"));
        return;
    }
    const auto path = base::Bundle::main()->bundlePath() + "/" + melodyFile(melody);
    std::string error;
    // The new player replaces the last one; a file that fails to load leaves no player and the
    // reason in the log.
    audioPlayer_ = media::AudioPlayer::withContentsOfFile(path, &error);
    if (audioPlayer_) {
        audioPlayer_->play();
    } else {
        base::Log::log("Melody preview " + path + ": " + error);
    }
    sender.setTitle(localized("monitoring.send_audio_stop"));
}

void SendSound::backButton() {
    stopPreview();
    // The screen may have no navigation controller, and then nothing is popped.
    if (auto navigation = navigationController()) navigation->popViewController(true);
}

// Success shows a confirmation; failure passes no callback, so it only hides the overlay and logs.
void SendSound::sendPreloadedSound() {
    sendAudio(
        melodyFile(1), [self = strongSelf(this)] { self->showHUDWithText(localized("monitoring.record_alert_success")); },
        {});
}

void SendSound::showHUDWithText(const std::string& text) { QZHUD::showText(text, view(), kHudDuration); }

void SendSound::sendAudio(const std::string& name, std::function<void()> onSuccess, std::function<void()> onFailure) {
    // The busy overlay stays until one of the two answers below hides it.
    QZHUD::showIn(view());
    net::HttpClient::create()->post(
        ServiceAddress::api("set_audio.php"), {{"codeValue", translationCode_}, {"selectedAudio", name}},
        [self = strongSelf(this), onSuccess](const net::HttpTask&, const net::Reply& reply) {
            QZHUD::hideIn(self->view());
            base::Log::log("JSON: " + base::Log::outside(reply.json.dump()));
            if (onSuccess) onSuccess();
        },
        [self = strongSelf(this), onFailure](const net::HttpTask&, const net::HttpError& error) {
            QZHUD::hideIn(self->view());
            base::Log::log("Error: " + error.localizedDescription);
            if (onFailure) onFailure();
        });
}

// The player is kept after stopping; the next preview replaces it.
void SendSound::stopPreview() {
    if (audioPlayer_) audioPlayer_->stop();
}

