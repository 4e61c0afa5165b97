#pragma once
// What a person does with the phone, as lines of text: the demo and the end-to-end tests append
// them to a file that `zorvik --commands FILE` reads as they come, since the process has no
// screen to touch. One command a line, run one after the other; the console says
// "zorvik: command <line>: done" or "...: failed: <why>":
//   background | foreground      the application leaves the front, or comes back to it
//   open-notification [ID]       the person taps the shown notification with that identifier (else
//                                the latest one not opened yet); the application comes to the front
//   melody N                     on the monitor screen: the melodies screen, play N, back
//   voice SECONDS                on the monitor screen: the voice-message control, a recording of
//                                that many seconds, sent
//   stop-recording               on the monitor screen: asks the camera to stop its recording
//   talk SECONDS                 on the monitor screen: holds the talk button that long (before
//                                the microphone is allowed: presses, continues on the primer,
//                                and holds once it is allowed)
//   screenshot FILE              the window as the renderer draws it, into a PNG
//   controls FILE                where the things a finger reaches on the screen are, as JSON
//                                (app/ControlsReport.h)
// and the roads between screens, each a touch at the control's centre through the window's
// hit-testing, as a finger would land, so a hidden or covered control fails the command:
//   close-ad                     on the ad screen: waits for its close button, presses it
//   cameras                      on the home screen: the monitor card, to the camera list
//   start-camera                 on the home screen: the camera card (primers first on a new phone)
//   events                       on the camera list: its event-history button
//   menu [ROW]                   on the home screen or the camera list: the menu button; then the
//                                row events, language, help, tutorial, recordings, privacy, terms
//                                or notifications (also when the menu shows already)
//   recorder                     on the monitor screen: the voice-message control; the recorder stays
//   settings motion|sound|brightness|melodies
//                                on the monitor screen: the button of that settings screen
//   back                         the front screen's back, close, skip or cancel control (the first start's
//                                tutorial video and sign-in, an alert or action sheet too)
//   row N | hold N               the front screen's list: a touch on its row N (from 1), or a finger
//                                held there for a second
//   edit                         on the camera list: its edit button
//   choose TITLE                 the front-most button titled so (an alert's, an action sheet's, a
//                                menu's)
//   language CODE                on the language chooser: the row of that language ("zh-Hant", "ar")
//   sign-in                      on the menu: its sign-in button (signing out the account it shows first)
//   sign-up                      on the sign-in screen: its sign-up button
//   lock | unlock                on the camera screen: the lock button, or the slide of the lock
//                                overlay's knob to the end of its track
// Main thread.
#include <deque>
#include <functional>
#include <memory>
#include <string>

#include "platform/base/WeakCalls.h"

class PXAudioRecorderViewController;
class BarButtonItem;
class WatchVC;
namespace ui {
class Button;
class View;
class ViewController;
class Window;
}  // namespace ui

class PhoneCommands : public std::enable_shared_from_this<PhoneCommands>, public base::WeakCalls<PhoneCommands> {
public:
    static constexpr double kReadInterval = 0.2;
    // How long a command waits for the screen it acts on.
    static constexpr double kScreenWait = 10;

    static std::shared_ptr<PhoneCommands> watch(std::string path, std::shared_ptr<ui::Window> window);
    // The screen the person sees: the top of the navigation stacks, through every presented screen.
    static std::shared_ptr<ui::ViewController> frontScreen(const ui::Window& window);

    PhoneCommands(const PhoneCommands&) = delete;
    PhoneCommands& operator=(const PhoneCommands&) = delete;

private:
    using Finish = std::function<void(const std::string& failure)>;

    PhoneCommands(std::string path, std::shared_ptr<ui::Window> window);
    void readNewLines();
    void runNext();
    void run(const std::string& line, Finish finish);
    void openNotification(const std::string& identifier, const Finish& finish);
    void playMelody(const std::string& number, const Finish& finish);
    void sendVoiceMessage(const std::string& seconds, const Finish& finish);
    void recordVoiceMessage(std::function<std::shared_ptr<PXAudioRecorderViewController>()> recorder, int length,
                            const Finish& finish);
    void holdTalkButton(const std::string& seconds, const Finish& finish);
    bool writeControls(const std::string& path) const;
    // The roads between screens (ScreenCommands.cpp).
    bool runScreenCommand(const std::string& verb, const std::string& argument, const std::string& rest,
                          const Finish& finish);
    void closeAd(const Finish& finish);
    void openCameraList(const Finish& finish);
    void startCamera(const Finish& finish);
    void openEventHistory(const Finish& finish);
    void openMenuRow(const std::string& row, const Finish& finish);
    void openRecorder(const Finish& finish);
    void openSettings(const std::string& which, const Finish& finish);
    void goBack(const Finish& finish);
    void pressRow(const std::string& row, bool hold, const Finish& finish);
    void editCameraList(const Finish& finish);
    void chooseButton(const std::string& title, const Finish& finish);
    void chooseLanguage(const std::string& code, const Finish& finish);
    void openSignIn(const Finish& finish);
    void openSignUp(const Finish& finish);
    void lockCameraScreen(const Finish& finish);
    void unlockCameraScreen(const Finish& finish);
    // Once `control` is on the screen and a finger at its centre would land on it, taps it there;
    // then `then`. Fails, naming `what`, when it is not within the screen wait.
    void pressWhenReachable(std::function<std::shared_ptr<ui::View>()> control, const std::string& what,
                            const Finish& finish, std::function<void()> then);
    // The button the recorder's bars draw for its item (the item may change), or null while not shown.
    static std::function<std::shared_ptr<ui::View>()> shownItem(
        const std::shared_ptr<PXAudioRecorderViewController>& recorder,
        const std::shared_ptr<BarButtonItem>& (PXAudioRecorderViewController::*item)() const);
    // On the monitor screen: opens its bottom panel first when the control lies in the closed part.
    void pressOnPanel(const std::shared_ptr<WatchVC>& monitor, std::function<std::shared_ptr<ui::View>()> control,
                      const std::string& what, const Finish& finish, std::function<void()> then);
    // Why the person cannot reach the screen's controls: another screen shows in front of it (one
    // it presents, or one over the whole stack, such as the first start's tutorial); empty when none.
    std::string coveringScreen(const ui::ViewController& screen) const;
    // Runs `then` with the front screen once it is a `Screen`, else fails naming `what`.
    template <typename Screen>
    void whenInFront(const std::string& what, const Finish& finish, std::function<void(std::shared_ptr<Screen>)> then);
    // Once the front screen is a `Screen`, presses its `button` and finishes once that screen has
    // gone; fails naming the screen, the button or the next screen that did not come.
    template <typename Screen>
    using ScreenButton = const std::shared_ptr<ui::Button>& (Screen::*)() const;
    template <typename Screen>
    void pressToLeave(const std::string& screenName, ScreenButton<Screen> button, const std::string& buttonName,
                      const std::string& nextName, const Finish& finish);
    // Finishes once the front screen is another than `screen`.
    void finishWhenGone(const std::shared_ptr<ui::ViewController>& screen, const std::string& what, const Finish& finish);
    // Runs `then` once the condition holds (checked every tenth of a second), else fails with `waiting`.
    void when(std::function<bool()> condition, const std::string& waiting, const Finish& finish,
              std::function<void()> then, double left = kScreenWait);

    const std::string path_;
    const std::shared_ptr<ui::Window> window_;
    std::shared_ptr<base::Timer> reader_;
    size_t readOffset_ = 0;
    std::string partialLine_;
    std::deque<std::string> pending_;
    bool running_ = false;
};
