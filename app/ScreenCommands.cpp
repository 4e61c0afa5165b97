// The roads between screens that `--commands` walks: each press is a touch at the control's centre
// through the window's hit-testing, so a control the person could not reach fails the command.
#include <algorithm>
#include <array>
#include <charconv>
#include <functional>
#include <typeinfo>
#include <utility>

#include "account/AdController.h"
#include "account/ChangePassword.h"
#include "account/CodeVC.h"
#include "account/HKOnboard.h"
#include "account/HomeVC.h"
#include "account/LanguagesVC.h"
#include "account/Login.h"
#include "account/MainVC.h"
#include "account/Menu.h"
#include "account/Registration.h"
#include "account/VideoInstructionViewController.h"
#include "app/PhoneCommands.h"
#include "camera/StreamVC.h"
#include "core/widgets/AllowSettings.h"
#include "core/widgets/QZPermissionPrimer.h"
#include "core/widgets/ZTSlideContainerView.h"
#include "core/widgets/ZTSlideView.h"
#include "monitor/BrightnessSettings.h"
#include "monitor/MotionSettings.h"
#include "monitor/SendSound.h"
#include "monitor/WatchVC.h"
#include "platform/base/RunLoop.h"
#include "platform/ui/AlertController.h"
#include "platform/ui/ShareSheet.h"
#include "platform/ui/Button.h"
#include "platform/ui/Image.h"
#include "platform/ui/Label.h"
#include "platform/ui/Control.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/TableView.h"
#include "platform/ui/TableViewCell.h"
#include "platform/ui/Touch.h"
#include "platform/ui/Window.h"
#include "recordings/EventLog.h"
#include "recordings/MyVideos.h"
#include "recordings/recorder/PXAudioRecorderViewController.h"
#include "recordings/recorder/BarButtonItem.h"

namespace {

// The front screen cast to `Screen`: null while another kind of screen, or none, is in front, so
// callers can poll it until the wanted screen comes.
template <typename Screen>
std::shared_ptr<Screen> front(const std::shared_ptr<ui::Window>& window) {
    return std::dynamic_pointer_cast<Screen>(PhoneCommands::frontScreen(*window));
}

// The title a person reads on a button: its own, or that of a label it holds (a menu entry
// draws its title beside its symbol).
std::string titleOf(const ui::Button& button) {
    // A non-empty title of its own wins. Otherwise the first shown label among the subviews gives
    // it, in subview order. A button with neither yields "", which chooseButton never looks for
    // because it turns away empty titles.
    if (!button.currentTitle().empty()) return button.currentTitle();
    for (const auto& subview : button.subviews()) {
        if (auto label = std::dynamic_pointer_cast<ui::Label>(subview); label && !label->isHidden()) return label->text();
    }
    return "";
}

// The front-most shown button under `view` that `matches`, or null.
std::shared_ptr<ui::View> frontButton(const std::shared_ptr<ui::View>& view,
                                      const std::function<bool(const ui::Button&)>& matches) {
    // A hidden view hides its whole subtree, so nothing under it can match.
    if (view->isHidden()) return nullptr;
    const auto& subviews = view->subviews();
    // Subviews are tried from last to first, so a later one, taken as drawn over the earlier ones,
    // is found first. Because the descent comes before the view itself, a matching button nested
    // inside another matching button wins over its container.
    for (auto it = subviews.rbegin(); it != subviews.rend(); ++it) {
        if (auto found = frontButton(*it, matches)) return found;
    }
    // Reached only when no descendant matched.
    auto button = std::dynamic_pointer_cast<ui::Button>(view);
    return button && matches(*button) ? view : nullptr;
}

// The front-most shown button titled so under `view`, or null.
std::shared_ptr<ui::View> buttonTitled(const std::shared_ptr<ui::View>& view, const std::string& title) {
    // The lambda borrows `title` only while this call runs; frontButton does not keep the
    // predicate.
    return frontButton(view, [&title](const ui::Button& button) { return titleOf(button) == title; });
}

// The monitor's microphone button, beside talk-back, that opens the voice-message recorder.
std::shared_ptr<ui::View> voiceMessageControl(WatchVC& monitor) {
    // The control is picked by the name of its image, not by a title or field. The front-most
    // button drawing that image wins.
    return frontButton(monitor.view(), [](const ui::Button& button) {
        return button.image() && button.image()->name() == "mic_icon";
    });
}

// The control that leads back from a screen, or closes it; null when the screen has none.
std::shared_ptr<ui::View> wayBack(const std::shared_ptr<ui::ViewController>& screen) {
    // The first matching type decides the control. Each screen type names its own exit: a close
    // button, a back arrow, a skip or a cancel. A null return makes goBack fail with "no way back
    // from this screen".
    if (auto ad = std::dynamic_pointer_cast<AdController>(screen)) return ad->closeButton();
    if (auto list = std::dynamic_pointer_cast<MainVC>(screen)) return list->qzBackButton();
    if (auto menu = std::dynamic_pointer_cast<Menu>(screen)) return menu->closeButton();
    if (auto events = std::dynamic_pointer_cast<EventLog>(screen)) return events->backButtonControl();
    if (auto recordings = std::dynamic_pointer_cast<MyVideos>(screen)) return recordings->backButtonControl();
    if (auto languages = std::dynamic_pointer_cast<LanguagesVC>(screen)) return languages->closeButton();
    if (auto login = std::dynamic_pointer_cast<Login>(screen)) {
        // While the skip button shows, it is the way out; once it is hidden, the back buttons are.
        return login->skipButton()->isHidden() ? login->backButtons() : login->skipButton();
    }
    if (auto signUp = std::dynamic_pointer_cast<Registration>(screen)) return signUp->backButtons();
    if (auto password = std::dynamic_pointer_cast<ChangePassword>(screen)) return password->backButtons();
    if (auto code = std::dynamic_pointer_cast<CodeVC>(screen)) return code->backButton();
    if (auto onboarding = std::dynamic_pointer_cast<HKOnboard>(screen)) return onboarding->skipButton();
    if (auto video = std::dynamic_pointer_cast<VideoInstructionViewController>(screen)) return video->skipButton();
    if (auto motion = std::dynamic_pointer_cast<MotionSettings>(screen)) return motion->backArrow();
    if (auto brightness = std::dynamic_pointer_cast<BrightnessSettings>(screen)) return brightness->backArrow();
    if (auto melodies = std::dynamic_pointer_cast<SendSound>(screen)) return melodies->backArrow();
    if (auto monitor = std::dynamic_pointer_cast<WatchVC>(screen)) return monitor->backButton();
    if (auto primer = std::dynamic_pointer_cast<QZPrimerScreen>(screen)) return primer->secondaryButton();
    if (auto allow = std::dynamic_pointer_cast<AllowSettings>(screen)) return allow->cancelButton();
    if (auto share = std::dynamic_pointer_cast<ui::ShareSheet>(screen)) return share->cancelButton();
    if (auto alert = std::dynamic_pointer_cast<ui::AlertController>(screen)) {
        // The way back is the first cancel-style action, found again as a drawn button through its
        // title. An alert without a cancel action falls through to null.
        for (const auto& action : alert->actions()) {
            if (action->style() == ui::AlertActionStyle::cancel) return buttonTitled(alert->view(), action->title());
        }
    }
    return nullptr;
}

// The menu's rows by the name a command gives them, with the title each row shows.
constexpr std::array<std::pair<const char*, const char*>, 8> kMenuRows{{
    {"events", "menu.event_log"},
    {"language", "menu.language"},
    {"help", "menu.help"},
    {"tutorial", "menu.tutorial"},
    {"recordings", "menu.recorded_videos"},
    {"privacy", "privacy.policy"},
    {"terms", "terms.of.use"},
    {"notifications", "allow.enableButton"},
}};

// The row's place in the menu's table; -1 for a name no row has.
int menuRowIndex(const std::string& name) {
    // Finds the command name, then the position of the menu row that carries its title key. For
    // example, "privacy" maps to "privacy.policy", and the result is the index of that key in
    // Menu::rows(). An unknown name, or a key no row has, gives -1.
    for (const auto& [rowName, title] : kMenuRows) {
        if (name != rowName) continue;
        const auto& rows = Menu::rows();
        for (size_t i = 0; i < rows.size(); ++i) {
            if (rows[i].titleKey == title) return static_cast<int>(i);
        }
    }
    return -1;
}

// The number of moves unlockCameraScreen splits the knob's drag into. kHoldSeconds is how long
// `hold N` keeps the finger down.
constexpr int kSlideSteps = 10;
constexpr double kHoldSeconds = 1;

// The list a screen shows its rows in; null for a screen without one.
std::shared_ptr<ui::TableView> listOf(const std::shared_ptr<ui::ViewController>& screen) {
    // Only these five screen types count as having a list; for any other screen, `row` and `hold`
    // never find a cell and time out.
    if (auto list = std::dynamic_pointer_cast<MainVC>(screen)) return list->mainTable();
    if (auto recordings = std::dynamic_pointer_cast<MyVideos>(screen)) return recordings->mainTable();
    if (auto events = std::dynamic_pointer_cast<EventLog>(screen)) return events->mainTable();
    if (auto languages = std::dynamic_pointer_cast<LanguagesVC>(screen)) return languages->tableView();
    if (auto menu = std::dynamic_pointer_cast<Menu>(screen)) return menu->menuTable();
    return nullptr;
}

}  // namespace

// Starts at the root and walks toward the person. At a navigation controller, a screen it presents
// wins over its stack; otherwise the walk goes to the stack's top. Then it follows each presented
// screen until none is presented. For example, a root stack [home, camera list] where the camera
// list presents the menu gives the menu. The loop ends inside unless the root is null, and then it
// returns null.
std::shared_ptr<ui::ViewController> PhoneCommands::frontScreen(const ui::Window& window) {
    auto screen = window.rootViewController();
    while (screen) {
        if (auto navigation = std::dynamic_pointer_cast<ui::NavigationController>(screen)) {
            if (auto shown = navigation->presentedViewController()) {
                screen = shown;
                continue;
            }
            // A navigation controller with an empty stack stays the candidate itself.
            if (auto top = navigation->topViewController()) screen = top;
        }
        auto shown = screen->presentedViewController();
        if (!shown) return screen;
        screen = shown;
    }
    return screen;
}

// Empty when the given screen is the front one, or when no screen is in front. Otherwise the front
// screen's type is named through typeid, whose text depends on the compiler.
std::string PhoneCommands::coveringScreen(const ui::ViewController& screen) const {
    auto front = frontScreen(*window_);
    if (!front || front.get() == &screen) return "";
    return "another screen shows in front of it (" + std::string(typeid(*front).name()) + ")";
}

// Returns false only for a verb it does not know, so the caller can report it. A true return means
// `finish` has been handed on and will be called. Only `choose` receives `rest`; every other verb
// takes `argument`.
bool PhoneCommands::runScreenCommand(const std::string& verb, const std::string& argument, const std::string& rest,
                                     const Finish& finish) {
    if (verb == "close-ad") {
        closeAd(finish);
    } else if (verb == "cameras") {
        openCameraList(finish);
    } else if (verb == "start-camera") {
        startCamera(finish);
    } else if (verb == "events") {
        openEventHistory(finish);
    } else if (verb == "menu") {
        openMenuRow(argument, finish);
    } else if (verb == "recorder") {
        openRecorder(finish);
    } else if (verb == "settings") {
        openSettings(argument, finish);
    } else if (verb == "back") {
        goBack(finish);
    } else if (verb == "row" || verb == "hold") {
        pressRow(argument, verb == "hold", finish);
    } else if (verb == "edit") {
        editCameraList(finish);
    } else if (verb == "choose") {
        chooseButton(rest, finish);
    } else if (verb == "language") {
        chooseLanguage(argument, finish);
    } else if (verb == "sign-in") {
        openSignIn(finish);
    } else if (verb == "sign-up") {
        openSignUp(finish);
    } else if (verb == "lock") {
        lockCameraScreen(finish);
    } else if (verb == "unlock") {
        unlockCameraScreen(finish);
    } else {
        return false;
    }
    return true;
}

// A disabled control takes the finger and does nothing: the person waits until it is enabled.
void PhoneCommands::pressWhenReachable(std::function<std::shared_ptr<ui::View>()> control, const std::string& what,
                                       const Finish& finish, std::function<void()> then) {
    // The lambdas copy the window and the control getter, not `this`. The control is looked up
    // afresh on each check, so a view that is replaced while waiting is still found.
    auto window = window_;
    // Passed to `when` as its finish. On a timeout it adds why the control, if it exists by then,
    // cannot be reached. An empty (success) result passes through unchanged.
    const auto saying = [window, control, finish](const std::string& failure) {
        const auto view = control();
        finish(failure.empty() || !view ? failure : failure + " (" + ui::whyUnreachable(*window, *view) + ")");
    };
    when(
        [window, control] {
            auto view = control();
            auto asControl = std::dynamic_pointer_cast<ui::Control>(view);
            // A reachable control must also be enabled. A view that is not a ui::Control only
            // needs its centre to be reachable.
            return view && ui::reachesCentre(*window, *view) && (!asControl || asControl->isEnabled());
        },
        "reachable " + what, saying,
        [window, control, what, finish, then] {
            // A tap that misses fails with the plain finish, without the reachability reason. On a
            // hit, `then` alone must call `finish` later.
            if (!ui::tapCentre(window, *control())) return finish("the touch missed the " + what);
            then();
        });
}

// Returns a getter, not a view. The item is read through the member pointer on each call, so it
// follows an item that changes. The getter gives null while the recorder has no bars view.
std::function<std::shared_ptr<ui::View>()> PhoneCommands::shownItem(
    const std::shared_ptr<PXAudioRecorderViewController>& recorder,
    const std::shared_ptr<BarButtonItem>& (PXAudioRecorderViewController::*item)() const) {
    return [recorder, item]() -> std::shared_ptr<ui::View> {
        return recorder->barsView() ? recorder->barsView()->buttonFor(((*recorder).*item)()) : nullptr;
    };
}

// The panel toggle is tapped at most once, and only when the control already exists but its centre
// cannot be reached. pressWhenReachable's wait then leaves the panel time to open within the
// screen wait.
void PhoneCommands::pressOnPanel(const std::shared_ptr<WatchVC>& monitor, std::function<std::shared_ptr<ui::View>()> control,
                                 const std::string& what, const Finish& finish, std::function<void()> then) {
    const auto view = control();
    if (view && !ui::reachesCentre(*window_, *view) && monitor->moveBottomViewButton()) {
        ui::tapCentre(window_, *monitor->moveBottomViewButton());
    }
    pressWhenReachable(std::move(control), what, finish, std::move(then));
}

// An expired screen locks to null. That differs from any screen still in front, so a destroyed
// screen counts as gone. If no screen is in front at all, null equals null and the wait goes on.
void PhoneCommands::finishWhenGone(const std::shared_ptr<ui::ViewController>& screen, const std::string& what,
                                   const Finish& finish) {
    auto window = window_;
    // Held by hand: the screen is not this wait's owner, which only compares it with the front one.
    std::weak_ptr<ui::ViewController> pressed = screen;
    when([window, pressed] { return frontScreen(*window) != pressed.lock(); }, what, finish, [finish] { finish(""); });
}

// The front screen is fetched again for `then`, so `then` gets the screen in front at that moment,
// not one seen earlier in the condition.
template <typename Screen>
void PhoneCommands::whenInFront(const std::string& what, const Finish& finish,
                                std::function<void(std::shared_ptr<Screen>)> then) {
    auto window = window_;
    when([window] { return front<Screen>(window) != nullptr; }, what, finish,
         [window, then] { then(front<Screen>(window)); });
}

// Three waits in a chain: the screen type comes to the front, its button becomes reachable and is
// tapped, then that screen leaves the front. A timeout in each is named by screenName, "reachable
// " plus buttonName, and nextName, in that order.
template <typename Screen>
void PhoneCommands::pressToLeave(const std::string& screenName, ScreenButton<Screen> button,
                                 const std::string& buttonName, const std::string& nextName, const Finish& finish) {
    whenInFront<Screen>(screenName, finish, weakly([=](PhoneCommands& self, std::shared_ptr<Screen> screen) {
        // The button is read through the member pointer on each check, so a button the screen
        // replaces is still found.
        self.pressWhenReachable([screen, button] { return std::shared_ptr<ui::View>(((*screen).*button)()); }, buttonName,
                                finish, self.weakly([screen, nextName, finish](PhoneCommands& self) {
                                    self.finishWhenGone(screen, nextName, finish);
                                }));
    }));
}

// The command succeeds once the ad screen is no longer in front, whichever screen follows it.
void PhoneCommands::closeAd(const Finish& finish) {
    pressToLeave<AdController>("ad screen", &AdController::closeButton, "ad close button", "ad screen closing", finish);
}

void PhoneCommands::openCameraList(const Finish& finish) {
    pressToLeave<HomeVC>("home screen", &HomeVC::watchButton, "monitor card", "camera list", finish);
}

void PhoneCommands::startCamera(const Finish& finish) {
    // On a new phone the next screen may be a primer rather than the camera; leaving the home
    // screen is all that is checked.
    pressToLeave<HomeVC>("home screen", &HomeVC::streamButton, "camera card", "screen after the camera card", finish);
}

void PhoneCommands::openEventHistory(const Finish& finish) {
    pressToLeave<MainVC>("camera list", &MainVC::eventLogButton, "event-history button", "event history", finish);
}

// An empty row only opens the menu. An unknown row name fails at once, before anything is touched.
void PhoneCommands::openMenuRow(const std::string& row, const Finish& finish) {
    const int index = row.empty() ? -1 : menuRowIndex(row);
    if (!row.empty() && index < 0) return finish("no menu row " + row);
    // This local `pressRow` lambda shadows the member function of the same name. It presses the
    // cell at section 0 and the menu's index, and waits while the table has no cell for it.
    const auto pressRow = weakly([index, row, finish](PhoneCommands& self, std::shared_ptr<Menu> menu) {
        if (index < 0) return finish("");
        self.pressWhenReachable(
            [menu, index] { return std::static_pointer_cast<ui::View>(menu->menuTable()->cellForRow({0, index})); },
            "menu row " + row, finish, [finish] { finish(""); });
    });
    // With the menu already in front, the row is pressed directly, without touching the menu
    // button.
    if (auto menu = front<Menu>(window_)) return pressRow(menu);
    auto window = window_;
    // Re-evaluated on each check: the home screen's menu button, else the camera list's, whichever
    // is in front at that moment.
    const auto menuButton = [window]() -> std::shared_ptr<ui::View> {
        if (auto home = front<HomeVC>(window)) return home->menuButton();
        if (auto list = front<MainVC>(window)) return list->menuButton();
        return nullptr;
    };
    pressWhenReachable(menuButton, "menu button on the home screen or the camera list", finish,
                       weakly([pressRow, finish](PhoneCommands& self) { self.whenInFront<Menu>("menu", finish, pressRow); }));
}

void PhoneCommands::openRecorder(const Finish& finish) {
    // Success means the monitor left the front, which is taken as the recorder having come; a
    // timeout is reported as "recorder".
    whenInFront<WatchVC>("monitor screen", finish, weakly([finish](PhoneCommands& self, std::shared_ptr<WatchVC> monitor) {
        self.pressOnPanel(monitor, [monitor] { return voiceMessageControl(*monitor); }, "voice-message control", finish,
                          self.weakly([monitor, finish](PhoneCommands& self) { self.finishWhenGone(monitor, "recorder", finish); }));
    }));
}

// The word picks a WatchVC button getter. For example, "settings sound" presses
// soundDetectorButton and, on a timeout, fails naming "sound settings". An unknown word fails at
// once, without waiting for the monitor.
void PhoneCommands::openSettings(const std::string& which, const Finish& finish) {
    using ButtonOf = const std::shared_ptr<ui::Button>& (WatchVC::*)() const;
    ButtonOf button = which == "motion"       ? &WatchVC::motionButton
                      : which == "sound"      ? &WatchVC::soundDetectorButton
                      : which == "brightness" ? &WatchVC::brightButton
                      : which == "melodies"   ? &WatchVC::selectSoundButton
                                              : nullptr;
    if (!button) return finish("no settings " + which);
    whenInFront<WatchVC>("monitor screen", finish,
                         weakly([button, which, finish](PhoneCommands& self, std::shared_ptr<WatchVC> monitor) {
                             self.pressOnPanel(monitor, [monitor, button] { return ((*monitor).*button)(); },
                                               which + " button", finish,
                                               self.weakly([monitor, which, finish](PhoneCommands& self) {
                                                   self.finishWhenGone(monitor, which + " settings", finish);
                                               }));
                         }));
}

void PhoneCommands::goBack(const Finish& finish) {
    // The front screen is read once, now, not waited for, so `back` acts on whatever is in front
    // when it runs.
    auto screen = frontScreen(*window_);
    std::function<std::shared_ptr<ui::View>()> control;
    // The recorder's cancel lives on its bars and may change, so it is looked up through shownItem
    // at each check.
    if (auto recorder = std::dynamic_pointer_cast<PXAudioRecorderViewController>(screen)) {
        control = shownItem(recorder, &PXAudioRecorderViewController::cancelButton);
    } else if (auto view = wayBack(screen)) {
        control = [view] { return view; };
    } else {
        return finish("no way back from this screen");
    }
    // A camera's recordings go back to the list of cameras on the same screen.
    if (auto recordings = std::dynamic_pointer_cast<MyVideos>(screen); recordings && recordings->qzOpenCode()) {
        return pressWhenReachable(control, "way back", finish, [recordings, finish] {
            finish(recordings->qzOpenCode() ? "the camera's recordings stayed open" : "");
        });
    }
    // The other screens succeed once the screen that was in front has left the front.
    pressWhenReachable(control, "way back", finish, weakly([screen, finish](PhoneCommands& self) {
                           self.finishWhenGone(screen, "previous screen", finish);
                       }));
}

void PhoneCommands::pressRow(const std::string& row, bool hold, const Finish& finish) {
    int number = 0;
    // The whole argument must be a decimal number of 1 or more. "", "0", "-2", "3x" and "+3" all
    // fail at once.
    const auto [end, error] = std::from_chars(row.data(), row.data() + row.size(), number);
    if (error != std::errc() || end != row.data() + row.size() || number < 1) return finish("no row " + row);
    auto window = window_;
    // A row below the fold is scrolled into sight first, as the person's thumb would.
    const auto cell = [window, number]() -> std::shared_ptr<ui::View> {
        auto list = listOf(frontScreen(*window));
        if (!list || number > list->numberOfRows(0)) return nullptr;
        if (!list->cellForRow({0, number - 1})) list->scrollToRow({0, number - 1});
        return list->cellForRow({0, number - 1});
    };
    // A tap requires an enabled control, through pressWhenReachable. A hold below only needs the
    // cell's centre to be reachable.
    if (!hold) return pressWhenReachable(cell, "row " + row, finish, [finish] { finish(""); });
    when([window, cell] { return cell() && ui::reachesCentre(*window, *cell()); }, "reachable row " + row, finish,
         [window, cell, finish] {
             // The touch sequence is kept alive by the posted closure. The finger goes down at the
             // cell's centre and comes up kHoldSeconds later, for example after one second for
             // `hold 2`, and only then does the command finish.
             auto finger = std::make_shared<ui::TouchSequence>(window);
             const ui::Point centre = ui::centreIn(*window, *cell());
             if (!finger->begin(centre)) return finish("the touch missed the row");
             base::RunLoop::main().postAfter(kHoldSeconds, [finger, finish] {
                 finger->end();
                 finish("");
             });
         });
}

void PhoneCommands::editCameraList(const Finish& finish) {
    whenInFront<MainVC>("camera list", finish, weakly([finish](PhoneCommands& self, std::shared_ptr<MainVC> list) {
        self.pressWhenReachable([list] { return list->editButton(); }, "edit button", finish, [finish] { finish(""); });
    }));
}

// An empty title would match every untitled button, so it is turned away.
void PhoneCommands::chooseButton(const std::string& title, const Finish& finish) {
    if (title.empty()) return finish("no title to choose");
    auto window = window_;
    // The search runs over the whole window, not just the front screen, taking the front-most
    // button with that title. An alert's button is found the same way as a menu's.
    pressWhenReachable([window, title] { return buttonTitled(window, title); }, "button \"" + title + "\"", finish,
                       [finish] { finish(""); });
}

void PhoneCommands::chooseLanguage(const std::string& code, const Finish& finish) {
    whenInFront<LanguagesVC>("language chooser", finish,
                             weakly([code, finish](PhoneCommands& self, std::shared_ptr<LanguagesVC> chooser) {
                                 // The language's position in languageKeys(), plus one, becomes
                                 // the row number. For example, keys [en, zh-Hant, ar] and "ar"
                                 // give row 3. pressRow then reads the list from the front screen
                                 // again.
                                 const auto& codes = chooser->languageKeys();
                                 const auto found = std::find(codes.begin(), codes.end(), code);
                                 if (found == codes.end()) return finish("no language " + code);
                                 self.pressRow(std::to_string(found - codes.begin() + 1), false, finish);
                             }));
}

void PhoneCommands::openSignIn(const Finish& finish) {
    whenInFront<Menu>("menu", finish, weakly([finish](PhoneCommands& self, std::shared_ptr<Menu> menu) {
        const auto pressSignIn = self.weakly([menu, finish](PhoneCommands& self) {
            self.pressWhenReachable([menu] { return menu->loginButton(); }, "sign-in button", finish,
                                    self.weakly([menu, finish](PhoneCommands& self) {
                                        self.finishWhenGone(menu, "sign-in screen", finish);
                                    }));
        });
        // The account block lies over the sign-in button while an account is signed in.
        if (!ui::reachesCentre(*self.window_, *menu->loginButton())) {
            return self.pressWhenReachable([menu] { return menu->exitButton(); }, "sign-out button", finish, pressSignIn);
        }
        pressSignIn();
    }));
}

void PhoneCommands::openSignUp(const Finish& finish) {
    // Success once the sign-in screen leaves the front, whatever screen replaces it.
    whenInFront<Login>("sign-in screen", finish, weakly([finish](PhoneCommands& self, std::shared_ptr<Login> signIn) {
        self.pressWhenReachable([signIn] { return signIn->registerButton(); }, "sign-up button", finish,
                                self.weakly([signIn, finish](PhoneCommands& self) {
                                    self.finishWhenGone(signIn, "sign-up screen", finish);
                                }));
    }));
}

void PhoneCommands::lockCameraScreen(const Finish& finish) {
    whenInFront<StreamVC>("camera screen", finish, weakly([finish](PhoneCommands& self, std::shared_ptr<StreamVC> camera) {
        // The overlay is checked right after the tap, with no wait for it to appear.
        self.pressWhenReachable([camera] { return camera->lockButton(); }, "lock button", finish, [camera, finish] {
            finish(!camera->lockView()->isHidden() ? "" : "the lock overlay did not show");
        });
    }));
}

// The finger goes down on the knob and moves it along the track, past its far end, in steps.
void PhoneCommands::unlockCameraScreen(const Finish& finish) {
    // The track is looked up afresh on the front camera screen at each check. The knob must be
    // reachable before the drag starts.
    auto window = window_;
    const auto track = [window]() -> std::shared_ptr<ZTSlideContainerView> {
        auto camera = front<StreamVC>(window);
        return camera ? camera->dragContainerView() : nullptr;
    };
    when(
        [window, track] { return track() && track()->dragView() && ui::reachesCentre(*window, *track()->dragView()); },
        "reachable slide knob on the camera screen", finish, [window, track, finish] {
            auto camera = front<StreamVC>(window);
            const auto slid = track();
            // The drag goes from the knob's centre to the track's slide end, converted into window
            // coordinates, in kSlideSteps moves.
            if (!ui::dragFromCentre(window, *slid->dragView(), slid->convertPoint(slid->slideEnd(), window.get()),
                                    kSlideSteps)) {
                return finish("the touch missed the knob");
            }
            // The camera screen is fetched again after the drag. The result depends only on
            // whether its lock overlay is hidden at that moment.
            finish(camera->lockView()->isHidden() ? "" : "the slide did not unlock the camera screen");
        });
}
