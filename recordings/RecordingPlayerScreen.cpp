/*
 * Paints the screen black on load and pauses its player, when one is set, after the screen
 * disappears.
 */
#include "recordings/RecordingPlayerScreen.h"

#include "platform/ui/View.h"

void RecordingPlayerScreen::viewDidLoad() { view()->setBackgroundColor(ui::Color::black()); }

void RecordingPlayerScreen::viewDidDisappear(bool animated) {
    ui::ViewController::viewDidDisappear(animated);
    if (player_) player_->pause();
}
