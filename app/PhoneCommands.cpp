/*
 * Reads commands appended to a file on a repeating timer, queues the complete lines and runs them
 * one at a time. Each command ends with one Finish call, an empty string for success or a reason
 * for failure, and only that call lets runNext start the next line. Screen commands poll through
 * when and afterDelay until a screen or button appears, or until the wait runs out. Steps are
 * chained through callbacks wrapped by weakly, and touches go through the window at a control's
 * centre.
 */
#include "app/PhoneCommands.h"

#include "app/ControlsReport.h"

#include <charconv>
#include <cstdio>
#include <fstream>
#include <sstream>

#include "core/widgets/QZPermissionPrimer.h"
#include "monitor/SendSound.h"
#include "monitor/WatchVC.h"
#include "platform/base/Log.h"
#include "platform/base/RunLoop.h"
#include "platform/media/AudioSession.h"
#include "platform/system/NotificationPresenter.h"
#include "platform/ui/Application.h"
#include "platform/ui/Button.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/Renderer.h"
#include "platform/ui/Touch.h"
#include "platform/ui/Window.h"
#include "recordings/recorder/PXAudioRecorderViewController.h"
#include "recordings/recorder/BarButtonItem.h"

namespace {

constexpr double kCheckInterval = 0.1;

// Only a navigation-controller root yields a screen; otherwise this is null, and commands that
// need the monitor finish with "no monitor screen".
std::shared_ptr<ui::ViewController> topScreen(const std::shared_ptr<ui::Window>& window) {
    auto navigation = std::dynamic_pointer_cast<ui::NavigationController>(window->rootViewController());
    return navigation ? navigation->topViewController() : nullptr;
}

// A whole positive number, else 0.
int positiveNumber(const std::string& text) {
    int value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    return error == std::errc() && end == text.data() + text.size() && value > 0 ? value : 0;
}

// The latest shown notification not opened yet; empty when there is none.
std::string latestShownNotification() {
    // The search goes from the newest; a presentation whose options are none counts as not shown.
    const auto shown = sys::NotificationPresenter::shared().presentations();
    for (auto it = shown.rbegin(); it != shown.rend(); ++it) {
        if (it->options != sys::PresentationOption::none && !it->opened) return it->notification.identifier;
    }
    return {};
}

}  // namespace

bool PhoneCommands::writeControls(const std::string& path) const {
    if (path.empty()) return false;
    // Written beside and renamed, so a reader never sees half a file.
    const std::string partial = path + ".partial";
    {
        std::ofstream out(partial);
        out << reachableControls(*window_).dump() << "\n";
        // A failed open or write returns false before any rename, so the file at path keeps its
        // previous contents.
        if (!out) return false;
    }
    return std::rename(partial.c_str(), path.c_str()) == 0;
}

std::shared_ptr<PhoneCommands> PhoneCommands::watch(std::string path, std::shared_ptr<ui::Window> window) {
    auto commands = std::shared_ptr<PhoneCommands>(new PhoneCommands(std::move(path), std::move(window)));
    // The timer is scheduled only once the object is owned by the shared_ptr that watch returns.
    commands->reader_ = commands->scheduleTimer(kReadInterval, true, &PhoneCommands::readNewLines);
    return commands;
}

PhoneCommands::PhoneCommands(std::string path, std::shared_ptr<ui::Window> window)
    : path_(std::move(path)), window_(std::move(window)) {}

void PhoneCommands::readNewLines() {
    std::ifstream file(path_, std::ios::binary);
    // A file that does not exist yet is skipped, and the next tick tries again.
    if (!file) return;
    file.seekg(static_cast<std::streamoff>(readOffset_));
    std::ostringstream added;
    added << file.rdbuf();
    const std::string text = added.str();
    // Binary mode keeps the byte count equal to the file offset, carriage returns included.
    readOffset_ += text.size();
    partialLine_ += text;
    // Each complete line leaves partialLine_, and a final line without a newline waits for more
    // text: "menu 2\r\nback" queues "menu 2" and keeps "back". Empty lines are dropped.
    for (size_t end; (end = partialLine_.find('\n')) != std::string::npos;) {
        std::string line = partialLine_.substr(0, end);
        partialLine_.erase(0, end + 1);
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (!line.empty()) pending_.push_back(std::move(line));
    }
    runNext();
}

void PhoneCommands::runNext() {
    // Only one command runs at a time; the next one starts only when the current one's finish
    // clears running_.
    if (running_ || pending_.empty()) return;
    running_ = true;
    // The line is copied before the pop, since a reference to the front would dangle.
    const std::string line = pending_.front();
    pending_.pop_front();
    base::Log::log("zorvik: command " + line);
    const auto next = weakly([](PhoneCommands& self) {
        self.running_ = false;
        self.runNext();
    });
    // Every path of run must end in exactly one call to finish; without it running_ stays true and
    // the queue stops for good.
    run(line, [line, next](const std::string& failure) {
        base::Log::log("zorvik: command " + line + ": " + (failure.empty() ? "done" : "failed: " + failure));
        next();
    });
}

void PhoneCommands::run(const std::string& line, Finish finish) {
    std::istringstream words(line);
    std::string verb;
    std::string argument;
    // Only the first two words are read: "menu 2" gives verb "menu" and argument "2", and a
    // missing argument stays empty.
    words >> verb >> argument;
    auto& application = ui::Application::shared();
    if (verb == "background") {
        application.enterBackground();
        return finish("");
    }
    if (verb == "foreground") {
        application.becomeActive();
        return finish("");
    }
    if (verb == "open-notification") return openNotification(argument, finish);
    if (verb == "melody") return playMelody(argument, finish);
    if (verb == "voice") return sendVoiceMessage(argument, finish);
    if (verb == "talk") return holdTalkButton(argument, finish);
    if (verb == "stop-recording") {
        auto monitor = std::dynamic_pointer_cast<WatchVC>(topScreen(window_));
        if (!monitor) return finish("no monitor screen");
        monitor->stopRecording();
        return finish("");
    }
    std::string rest;
    // The rest of the line is rejoined after the argument, so "settings motion" passes "motion"
    // both as argument and as text, and "a b c" after a verb passes "a" and "a b c".
    std::getline(words >> std::ws, rest);
    // A true result means runScreenCommand took the verb and owns the finish call.
    if (runScreenCommand(verb, argument, rest.empty() ? argument : argument + " " + rest, finish)) return;
    if (verb == "screenshot") {
        // An empty path short-circuits before any rendering.
        return finish(!argument.empty() && ui::Renderer::renderToPNG(*window_, argument) ? "" : "cannot write the PNG");
    }
    if (verb == "controls") return finish(writeControls(argument) ? "" : "cannot write the file");
    finish("unknown command");
}

void PhoneCommands::openNotification(const std::string& identifier, const Finish& finish) {
    // With no identifier, the newest shown notification that is not yet opened is chosen.
    const std::string chosen = identifier.empty() ? latestShownNotification() : identifier;
    // The tap brings the application to the front before it hears of the notification.
    ui::Application::shared().becomeActive();
    finish(!chosen.empty() && sys::NotificationPresenter::shared().openNotification(chosen) ? ""
                                                                                          : "no such notification shows");
}

void PhoneCommands::playMelody(const std::string& number, const Finish& finish) {
    const int melody = positiveNumber(number);
    // Melodies are numbered 1 to kMelodyCount; the 0 returned for a bad number fails here too.
    if (melody < 1 || melody > SendSound::kMelodyCount) return finish("no melody " + number);
    auto monitor = std::dynamic_pointer_cast<WatchVC>(topScreen(window_));
    if (!monitor || !monitor->selectSoundButton()) return finish("no monitor screen");
    if (auto covering = coveringScreen(*monitor); !covering.empty()) return finish("the monitor screen: " + covering);
    auto window = window_;
    // The check captures its own copy of the window pointer rather than this.
    const auto melodiesShown = [window] { return std::dynamic_pointer_cast<SendSound>(topScreen(window)) != nullptr; };
    // The chain presses the melody button on the panel, waits for SendSound to be the top screen,
    // presses that melody's play button, then presses back, and finishes with success; any step
    // that times out finishes with its own reason.
    pressOnPanel(
        monitor, [monitor] { return monitor->selectSoundButton(); }, "melody button", finish,
        weakly([window, melodiesShown, melody, finish](PhoneCommands& self) {
            self.when(melodiesShown, "the melodies screen", finish, self.weakly([window, melody, finish](PhoneCommands& self) {
                auto melodies = std::dynamic_pointer_cast<SendSound>(topScreen(window));
                // The 1-based melody number indexes play() from zero.
                self.pressWhenReachable([melodies, melody] { return melodies->play()[melody - 1]; },
                                        "play button of melody " + std::to_string(melody), finish,
                                        self.weakly([melodies, finish](PhoneCommands& self) {
                                            self.pressWhenReachable([melodies] { return melodies->backArrow(); },
                                                                    "melodies' back button", finish, [finish] { finish(""); });
                                        }));
            }));
        }));
}

void PhoneCommands::sendVoiceMessage(const std::string& seconds, const Finish& finish) {
    const int length = positiveNumber(seconds);
    if (length == 0) return finish("no length " + seconds);
    auto monitor = std::dynamic_pointer_cast<WatchVC>(topScreen(window_));
    if (!monitor) return finish("no monitor screen");
    if (auto covering = coveringScreen(*monitor); !covering.empty()) return finish("the monitor screen: " + covering);
    const auto recorder = [monitor]() -> std::shared_ptr<PXAudioRecorderViewController> {
        auto presented = std::dynamic_pointer_cast<ui::NavigationController>(monitor->presentedViewController());
        return presented ? std::dynamic_pointer_cast<PXAudioRecorderViewController>(presented->topViewController()) : nullptr;
    };
    // The road of the "recorder" command, then the recording.
    openRecorder(weakly([recorder, length, finish](PhoneCommands& self, const std::string& failure) {
        if (!failure.empty()) return finish(failure);
        self.recordVoiceMessage(recorder, length, finish);
    }));
}

// The record item, then after that many seconds "Send", each pressed where the recorder's bars
// draw it.
void PhoneCommands::recordVoiceMessage(std::function<std::shared_ptr<PXAudioRecorderViewController>()> recorder,
                                       int length, const Finish& finish) {
    when(
        [recorder] {
            // The record item is pressed only once the recorder shows and the microphone is
            // allowed.
            return recorder() && media::AudioSession::shared().recordPermission() == media::RecordPermission::granted;
        },
        "the recorder", finish, weakly([recorder, length, finish](PhoneCommands& self) {
            auto opened = recorder();
            self.pressWhenReachable(shownItem(opened, &PXAudioRecorderViewController::startRecordingButton),
                                    "recorder's record item", finish, self.weakly([opened, length, finish](PhoneCommands& self) {
                                        // The recording runs for length seconds before the send
                                        // item is pressed.
                                        self.afterDelay(length, [opened, finish](PhoneCommands& self) {
                                            self.pressWhenReachable(
                                                shownItem(opened, &PXAudioRecorderViewController::pauseRecordingButton),
                                                "recorder's send item", finish, [finish] { finish(""); });
                                        });
                                    }));
        }));
}

void PhoneCommands::holdTalkButton(const std::string& seconds, const Finish& finish) {
    const int length = positiveNumber(seconds);
    if (length == 0) return finish("no length " + seconds);
    auto monitor = std::dynamic_pointer_cast<WatchVC>(topScreen(window_));
    if (!monitor || !monitor->recordVoiceButton()) return finish("no monitor screen");
    const auto button = monitor->recordVoiceButton();
    auto window = window_;
    // A finger held on the button that long, the panel opened first when the button lies in its
    // closed part.
    const auto hold = weakly([monitor, button, window, length, finish](PhoneCommands& self) {
        // When the talk button's centre is not reachable and a move-bottom button exists, one tap
        // opens the panel; the wait below then covers the panel's movement.
        if (!ui::reachesCentre(*window, *button) && monitor->moveBottomViewButton()) {
            ui::tapCentre(window, *monitor->moveBottomViewButton());
        }
        self.when([window, button] { return ui::reachesCentre(*window, *button); }, "reachable talk button", finish,
                   [window, button, length, finish] {
                       auto finger = std::make_shared<ui::TouchSequence>(window);
                       const ui::Point centre = ui::centreIn(*window, *button);
                       // begin fails when the touch at the centre lands on something other than
                       // the button.
                       if (!finger->begin(centre)) return finish("the touch missed the talk button");
                       // The finger stays down for length seconds on the main run loop, then lifts
                       // at the same point.
                       base::RunLoop::main().postAfter(length, [finger, centre, finish] {
                           finger->end(centre);
                           finish("");
                       });
                   });
    });
    const auto allowed = [] { return media::AudioSession::shared().recordPermission() == media::RecordPermission::granted; };
    // With the microphone already granted, the hold starts at once, with no primer and no covering
    // check.
    if (allowed()) return hold();
    if (auto covering = coveringScreen(*monitor); !covering.empty()) return finish("the monitor screen: " + covering);
    // The first press explains the microphone on a primer: the person continues there, then
    // presses again once the microphone is allowed.
    const auto primer = [monitor] { return std::dynamic_pointer_cast<QZPrimerScreen>(monitor->presentedViewController()); };
    const auto primerButton = [primer]() -> std::shared_ptr<ui::View> {
        auto shown = primer();
        return shown ? shown->primaryButton() : nullptr;
    };
    // Without permission, the press brings up the primer; the chain then presses its continue
    // button, waits for the permission and then holds.
    pressOnPanel(monitor, [button] { return button; }, "talk button", finish,
                 weakly([primer, primerButton, allowed, hold, finish](PhoneCommands& self) {
                     self.when([primer] { return primer() != nullptr; }, "microphone primer", finish,
                               self.weakly([primerButton, allowed, hold, finish](PhoneCommands& self) {
                                   self.pressWhenReachable(primerButton, "primer's continue button", finish,
                                                           self.weakly([allowed, hold, finish](PhoneCommands& self) {
                                                               self.when(allowed, "microphone permission", finish, hold);
                                                           }));
                               }));
                 }));
}

void PhoneCommands::when(std::function<bool()> condition, const std::string& waiting, const Finish& finish,
                         std::function<void()> then, double left) {
    // The condition is checked at once, so a condition that already holds runs then synchronously.
    if (condition()) return then();
    // Each retry lowers left by kCheckInterval, so 10 seconds left gives about 100 checks; the
    // message names kScreenWait whatever left was passed.
    if (left <= 0) return finish("no " + waiting + " within " + std::to_string(static_cast<int>(kScreenWait)) + " s");
    afterDelay(kCheckInterval, [condition, waiting, finish, then, left](PhoneCommands& self) {
        self.when(condition, waiting, finish, then, left - kCheckInterval);
    });
}
