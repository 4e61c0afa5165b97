// The monitor's local copies of what it shows: a screen recording of the picture made by the
// process's screen recorder, and a screenshot with the date and time written into it. Both go
// to the photo library once the person allowed adding to it, and both say so only when the
// library took them.
#include <cmath>
#include <cstdio>
#include <ctime>
#include <filesystem>

#include "core/QZLocalizationSystem.h"
#include "core/SavedToPhotos.h"
#include "core/link/QZRtcSession.h"
#include "core/widgets/QZPermissionPrimer.h"
#include "monitor/MonitorKeys.h"
#include "monitor/RVScreenRecorder.h"
#include "monitor/SendSound.h"
#include "monitor/WatchVC.h"
#include "platform/base/Clock.h"
#include "platform/base/Log.h"
#include "platform/base/Paths.h"
#include "platform/system/PhotoLibrary.h"
#include "platform/ui/Animation.h"
#include "platform/ui/Button.h"
#include "platform/ui/Canvas.h"
#include "platform/ui/Image.h"
#include "platform/ui/Label.h"
#include "platform/ui/Renderer.h"
#include "platform/ui/Screen.h"
#include "platform/ui/Storyboard.h"
#include "platform/ui/text/TextLayout.h"

namespace {

// The picture arrives turned a quarter to the left: turn its pixels a quarter to the right.
std::shared_ptr<ui::Image> turnedRight(const ui::Image& image) {
    const int width = image.pixelWidth();
    const int height = image.pixelHeight();
    const auto& source = image.pixels();
    std::vector<uint8_t> turned(source.size());
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            // Source (x, y) lands at column height-1-y, row x of a height-wide picture.
            const size_t from = (static_cast<size_t>(y) * width + x) * 4;
            const size_t to = (static_cast<size_t>(x) * height + (height - 1 - y)) * 4;
            std::copy_n(source.begin() + static_cast<std::ptrdiff_t>(from), 4,
                        turned.begin() + static_cast<std::ptrdiff_t>(to));
        }
    }
    return ui::Image::fromPixels(height, width, std::move(turned), 1);
}

// An image with a text over it, drawn as one view so the renderer lays the text out.
class StampedImageView : public ui::View {
public:
    StampedImageView(std::shared_ptr<ui::Image> image, std::string text, ui::Point origin)
        : ui::View(ui::Rect{0, 0, double(image->pixelWidth()), double(image->pixelHeight())}),
          image_(std::move(image)),
          text_(std::move(text)),
          origin_(origin) {}

    void draw(ui::Canvas& canvas) const override {
        canvas.drawImage(*image_, bounds());
        const ui::Rect box{std::floor(origin_.x), std::floor(origin_.y), std::ceil(bounds().size.width),
                           std::ceil(bounds().size.height)};
        const auto layout = ui::TextLayout::make(ui::AttributedString(text_), ui::Font::boldSystem(WatchVC::kScreenshotFontSize),
                                                 ui::Color::white(), box.size.width);
        canvas.drawText(layout, box);
    }

private:
    std::shared_ptr<ui::Image> image_;
    std::string text_;
    ui::Point origin_;
};

std::string localDateTime(double wallTime) {
    const auto seconds = static_cast<std::time_t>(wallTime);
    std::tm local{};
    localtime_r(&seconds, &local);
    char formatted[32];
    std::strftime(formatted, sizeof formatted, "%Y-%m-%d %H:%M:%S", &local);
    return formatted;
}

// The image goes to the library as a PNG file; the temporary copy goes once the library answered.
// `done` may be called on the library's thread.
void writeToSavedPhotosAlbum(const ui::Image& image, std::function<void(bool saved)> done) {
    static int screenshots = 0;
    const auto path = base::Paths::temporary() + "/screenshot-" + std::to_string(++screenshots) + ".png";
    if (!image.writePNG(path)) {
        base::Log::log("Could not write the screenshot to " + path);
        done(false);
        return;
    }
    sys::PhotoLibrary::shared().saveImageAtPath(path, [path, done](bool success, const std::string&) {
        std::error_code ignored;
        std::filesystem::remove(path, ignored);
        done(success);
    });
}

// "REC mm:ss"; the minutes start again at 00 every hour.
std::string recordingTimeText(double elapsedSeconds) {
    const auto whole = static_cast<int64_t>(std::max(0.0, elapsedSeconds));
    char formatted[16];
    std::snprintf(formatted, sizeof formatted, "REC %02d:%02d", static_cast<int>(whole / 60 % 60),
                  static_cast<int>(whole % 60));
    return formatted;
}

}  // namespace

// ---- local recording ----

void WatchVC::startRec() {
    const auto recorder = RVScreenRecorder::sharedInstance();
    if (recorder->isRecording()) {
        // The completion holds the screen: the person sees how the recording ended.
        recorder->stopRecordingWithCompletion([self = strongSelf(this)](bool saved) { self->recordingDidStop(saved); });
        return;
    }
    QZPermissionPrimer::ensurePhotoAddAccessFrom(strongSelf(this), weakly([](WatchVC& self, bool granted) {
        if (granted) self.beginScreenRecording();
    }));
}

void WatchVC::beginScreenRecording() {
    if (!RVScreenRecorder::sharedInstance()->startRecording()) {
        showHUDWithText(localized("monitoring.record_failed"));
        return;
    }
    showRecordingState(true);
    recordingStartDate_ = base::Clock::wallTime();
    recordingTimerTick();
    recordingTimer_ = scheduleTimer(kRecordingTick, true, &WatchVC::recordingTimerTick);
    showHUDWithText(localized("monitoring.record_on"));
}

void WatchVC::recordingTimerTick() {
    recordingTimerLabel_->setText(recordingTimeText(base::Clock::wallTime() - recordingStartDate_));
}

void WatchVC::showRecordingState(bool recording) {
    applyToggleState(recording, *startRecordingButton_);
    recordingDot_->setHidden(!recording);
    recordingTimerLabel_->setHidden(!recording);
}

void WatchVC::recordingDidStop(bool saved) {
    showRecordingState(false);
    base::Timer::cancel(recordingTimer_);
    showHUDWithText(saved ? qzSavedToPhotosText(localized("monitoring.record_off")) : localized("monitoring.record_save_failed"));
}

// ---- screenshots ----

void WatchVC::takeScreenShot() {
    QZPermissionPrimer::ensurePhotoAddAccessFrom(strongSelf(this), weakly([](WatchVC& self, bool granted) {
        if (granted) self.saveScreenShotToPhotosAlbum();
    }));
}

void WatchVC::saveScreenShotToPhotosAlbum() {
    const auto picture = screenshotSource();
    if (!picture || picture->pixelWidth() <= 0 || picture->pixelHeight() <= 0) return;
    const auto upright = turnedRight(*picture);
    const auto stamped = drawText(localDateTime(base::Clock::wallTime()), *upright, kScreenshotTextOrigin);
    if (!stamped) return;
    // Weakly: the library's thread holds the answer until it has run, and must not be the one
    // that lets the screen go.
    writeToSavedPhotosAlbum(*stamped, weaklyOnMain([](WatchVC& self, bool saved) {
        if (!saved) {
            self.showHUDWithText(localized("monitoring.screenshot_failed"));
            return;
        }
        self.flashScreen();
        self.showHUDWithText(qzSavedToPhotosText(localized("monitoring.screenshot")));
    }));
}

// Under WebRTC the last received frame; without one, and over RTMP or HLS, the player view as
// the screen shows it.
std::shared_ptr<ui::Image> WatchVC::screenshotSource() {
    if (qzUseWebRtc_ && qzWhep()) {
        if (auto snapshot = qzWhep()->snapshotImage()) return snapshot;
    }
    if (!playerView_) return nullptr;
    return ui::Renderer::render(*playerView_, ui::Screen::main().scale());
}

std::shared_ptr<ui::Image> WatchVC::drawText(const std::string& text, const ui::Image& image, ui::Point point) {
    const auto flat = ui::Image::fromPixels(image.pixelWidth(), image.pixelHeight(), image.pixels(), 1);
    if (!flat) return nullptr;
    const StampedImageView stamped(flat, text, point);
    return ui::Renderer::render(stamped, 1);
}

void WatchVC::flashScreen() {
    auto flash = std::make_shared<ui::View>(view()->bounds());
    flash->setBackgroundColor(ui::Color::white());
    flash->setAlpha(1);
    view()->addSubview(flash);
    ui::animate(
        kScreenshotFlashDuration, [flash] { flash->setAlpha(0); }, [flash](bool) { flash->removeFromSuperview(); });
}

// ---- melodies ----

void WatchVC::prepareSendSoundSegue(ui::StoryboardSegue& segue) {
    if (segue.identifier() != MonitorSegue::kSendSound) return;
    if (auto melodies = std::dynamic_pointer_cast<SendSound>(segue.destination())) melodies->setTranslationCode(codeValue_);
}
