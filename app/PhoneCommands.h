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
// Main thread.
#include <deque>
#include <functional>
#include <memory>
#include <string>

namespace base {
class Timer;
}
namespace ui {
class Window;
}

class PhoneCommands : public std::enable_shared_from_this<PhoneCommands> {
public:
    static constexpr double kReadInterval = 0.2;
    // How long a command waits for the screen it acts on.
    static constexpr double kScreenWait = 10;

    static std::shared_ptr<PhoneCommands> watch(std::string path, std::shared_ptr<ui::Window> window);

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
    void holdTalkButton(const std::string& seconds, const Finish& finish);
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
