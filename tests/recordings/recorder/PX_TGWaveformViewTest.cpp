// The waveform view: levels per column from known samples, the pictures drawn from them, the
// masks of progress and selection, and a real file loaded, rendered and placed.
#include <gtest/gtest.h>

#include <fstream>

#include "platform/base/Log.h"
#include "platform/desktop/TouchRouter.h"

#include "platform/ui/Image.h"
#include "recordings/recorder/PX_TGWaveformView.h"
#include "tests/recordings/recorder/RecorderFixture.h"
#include "tests/support/Click.h"

namespace {

// Wraps raw samples as one channel at 8000 Hz, the rate at which the later tests' two-second files
// load as 16000 samples.
media::PcmSamples mono(std::vector<int16_t> samples) {
    return {.sampleRate = 8000, .channels = 1, .samples = std::move(samples)};
}

// Counts each load and render callback. `loadAndRender` waits until a render has either finished
// or failed.
struct RenderLog : PX_TGWaveformViewDelegate {
    int willLoad = 0, didLoad = 0, willRender = 0, didRender = 0, failed = 0;
    void waveformViewWillLoad(PX_TGWaveformView&) override { ++willLoad; }
    void waveformViewDidLoad(PX_TGWaveformView&) override { ++didLoad; }
    void waveformViewWillRender(PX_TGWaveformView&) override { ++willRender; }
    void waveformViewDidRender(PX_TGWaveformView&) override { ++didRender; }
    void waveformViewFailedToRender(PX_TGWaveformView&) override { ++failed; }
};

// Rows of the column that hold a drawn pixel.
int drawnRows(const ui::Image& image, int column) {
    // Counts the rows in one column whose pixel has any alpha, meaning rows where something was
    // drawn.
    int rows = 0;
    for (int row = 0; row < image.pixelHeight(); ++row) rows += image.pixelAt(column, row).a > 0;
    return rows;
}

class PX_TGWaveformViewTest : public RecorderTest {
protected:
    // A screen scale of 1 keeps the pixel sizes checked below the same on any host display. The
    // view is added under the root screen's view so that it lays out and renders.
    void SetUp() override {
        RecorderTest::SetUp();
        ui::Screen::main().setScaleForTesting(1);
        view = PX_TGWaveformView::create({0, 0, 100, 50});
        view->setDelegate(log);
        rootScreen->view()->addSubview(view);
    }
    // Sets the file, then runs the loop for up to 10 s until a render has ended one way or the
    // other and none is still running, then lets pending work settle.
    void loadAndRender(const std::string& path) {
        view->setAudioURL(path);
        ASSERT_TRUE(loop().runUntil([&] { return log->didRender + log->failed > 0 && !view->isRenderingInProgress(); }, 10));
        settle();
    }

    // Replacing `log` takes a fresh `setDelegate` call too, as the short-file test does.
    std::shared_ptr<RenderLog> log = std::make_shared<RenderLog>();
    std::shared_ptr<PX_TGWaveformView> view;
};

// Levels are in decibels with a floor of −50 dB for silence, and full scale reads as 0 dB. Half
// scale gives 20·log10(0.5) ≈ −6.02.
TEST_F(PX_TGWaveformViewTest, SilenceSitsAtTheFloorAndFullScaleCountsAsZeroDecibels) {
    const auto silent = PX_TGWaveformView::sliceAndDownsample(mono(std::vector<int16_t>(40, 0)), 0, 40, 4);
    ASSERT_TRUE(silent);
    EXPECT_EQ(silent->levels, std::vector<float>(4, -50.0f));
    EXPECT_EQ(silent->maximum, -50.0f);

    // Alternating −32768 and 32767 reads as 0 dB, so the negative extreme counts as full scale
    // too.
    const auto loud = PX_TGWaveformView::sliceAndDownsample(mono({-32768, 32767, -32768, 32767}), 0, 4, 2);
    EXPECT_EQ(loud->levels, (std::vector<float>{0, 0}));
    EXPECT_EQ(loud->maximum, 0.0f);

    // Half scale is about -6 dB.
    const auto half = PX_TGWaveformView::sliceAndDownsample(mono({16384, -16384}), 0, 2, 1);
    EXPECT_NEAR(half->levels.front(), -6.02, 0.01);
}

// 95 samples over 9 columns makes 95 / 9 = 10 whole samples a column. That uses 90 samples, and
// the last 5 are dropped.
TEST_F(PX_TGWaveformViewTest, ColumnsCoverWholeGroupsOfSamplesOfTheFirstChannelOnly) {
    // 95 samples at 10 a column: 9 columns, the last 5 samples dropped.
    std::vector<int16_t> samples(95, 32767);
    const auto columns = PX_TGWaveformView::sliceAndDownsample(mono(samples), 0, 95, 9);
    ASSERT_TRUE(columns);
    EXPECT_EQ(columns->levels.size(), 9u);

    // Fewer samples than columns: one column per sample.
    EXPECT_EQ(PX_TGWaveformView::sliceAndDownsample(mono({1, 2, 3}), 0, 3, 100)->levels.size(), 3u);

    // Stereo: a loud second channel is not measured.
    media::PcmSamples stereo{.sampleRate = 8000, .channels = 2, .samples = {0, 32767, 0, 32767}};
    // The samples are interleaved, so frames 0 to 2 cover four values. Only the first channel's
    // zeros are measured, which gives −50 for each column.
    EXPECT_EQ(PX_TGWaveformView::sliceAndDownsample(stereo, 0, 2, 2)->levels, (std::vector<float>{-50, -50}));

    // A range inside the file: only its samples.
    const auto ranged = PX_TGWaveformView::sliceAndDownsample(mono({0, 0, 32767, 32767, 0, 0}), 2, 4, 1);
    EXPECT_EQ(ranged->levels, std::vector<float>{0});
}

// Bar height runs linearly from the −50 dB floor up to the maximum level, with at least 2 rows. At
// a height of 100: −50 gives 2 rows, −25 gives (25 / 50)·100 = 50 rows, and 0 gives 100 rows.
// Three pictures come back: the plain one in the waves colour, plus progress and cropped ones
// recoloured.
TEST_F(PX_TGWaveformViewTest, PicturesScaleTheLoudestColumnToTheFullHeightWithTwoPixelsForSilence) {
    view->setWavesColor(ui::Color::black());
    view->setProgressColor(ui::Color::blue());
    const auto pictures = view->plotLogGraph({.levels = {-50, -25, 0}, .maximum = 0}, 100);
    ASSERT_TRUE(pictures.plain);
    EXPECT_EQ(pictures.plain->pixelWidth(), 3);
    EXPECT_EQ(pictures.plain->pixelHeight(), 100);
    EXPECT_EQ(drawnRows(*pictures.plain, 0), 2) << "silence is a short line around the middle";
    EXPECT_EQ(drawnRows(*pictures.plain, 1), 50);
    EXPECT_EQ(drawnRows(*pictures.plain, 2), 100);
    EXPECT_EQ(pictures.plain->pixelAt(2, 0), ui::Color::black());
    EXPECT_EQ(pictures.progress->pixelAt(2, 0), ui::Color::blue());
    EXPECT_EQ(pictures.cropped->pixelAt(2, 0), ui::Color::blue()) << "no crop colour: the progress colour";
    EXPECT_EQ(pictures.progress->pixelAt(0, 0).a, 0) << "only drawn pixels are recoloured";

    const auto silent = view->plotLogGraph({.levels = {-50, -50}, .maximum = -50}, 40);
    EXPECT_EQ(drawnRows(*silent.plain, 0), 2);
    EXPECT_EQ(drawnRows(*silent.plain, 1), 2);
    view->setCropColor(ui::Color::yellow());
    // With a crop colour set, the cropped picture uses it, here checked at the middle row of a
    // 10-pixel column.
    EXPECT_EQ(view->plotLogGraph({.levels = {0}, .maximum = 0}, 10).cropped->pixelAt(0, 5), ui::Color::yellow());
}

// Before a file is loaded, positions are just stored and no mask exists. Loading a two-second file
// resets total, crop, progress and zoom to the file's 16000 samples.
TEST_F(PX_TGWaveformViewTest, PositionsSetBeforeLoadingAreStoredThenReplacedByTheFile) {
    view->setProgressSamples(500);
    view->setCropStartSamples(100);
    EXPECT_EQ(view->progressSamples(), 500);
    EXPECT_FALSE(view->highlightedImage()->maskRects()) << "no mask before the file is known";

    loadAndRender(writeSound("two-seconds.wav", 2, media::AudioFileFormat::wavPcm, loudSquare));
    EXPECT_EQ(log->willLoad, 1);
    EXPECT_EQ(log->didLoad, 1);
    EXPECT_EQ(view->totalSamples(), 16000);
    EXPECT_EQ(view->cropStartSamples(), 0);
    EXPECT_EQ(view->cropEndSamples(), 16000);
    EXPECT_EQ(view->progressSamples(), 0);
    EXPECT_EQ(view->zoomEndSamples(), 16000);
}

// A whole-file render caches samples 0 to 16000 in a picture about 300 pixels wide and twice the
// view's 50-point height. All three pictures fill the view's 100 by 50 frame.
TEST_F(PX_TGWaveformViewTest, AWholeFileRenderFillsTheViewAndTheMasksFollowProgressAndSelection) {
    loadAndRender(writeSound("render.wav", 2, media::AudioFileFormat::wavPcm, loudSquare));
    ASSERT_EQ(log->didRender, 1);
    EXPECT_EQ(view->cachedStartSamples(), 0);
    EXPECT_EQ(view->cachedEndSamples(), 16000);
    ASSERT_TRUE(view->image()->image());
    EXPECT_NEAR(view->image()->image()->pixelWidth(), 300, 2) << "about three columns a pixel";
    EXPECT_EQ(view->image()->image()->pixelHeight(), 100) << "twice the height";
    for (const auto& picture : {view->image(), view->highlightedImage(), view->croppedImage()}) {
        EXPECT_EQ(picture->frame(), (ui::Rect{0, 0, 100, 50}));
    }

    view->setProgressSamples(4000);
    // A progress of 4000 out of 16000 samples is a quarter of 100 points, so the mask is 25 points
    // wide.
    EXPECT_EQ(*view->highlightedImage()->maskRects(), (std::vector<ui::Rect>{{0, 0, 25, 50}}));
    view->setCropStartSamples(8000);
    view->setCropEndSamples(12000);
    // A selection from 8000 to 12000 spans x = 50 to 75. The crop mask covers what lies outside
    // it: 0 to 50, and 75 to 100.
    EXPECT_EQ(*view->croppedImage()->maskRects(), (std::vector<ui::Rect>{{0, 0, 50, 50}, {75, 0, 25, 50}}));

    // Masks move without drawing again.
    settle();
    // Still one render after settling, which shows that moving masks does not trigger a redraw.
    EXPECT_EQ(log->willRender, 1);
}

// A picture is wanted between 2 and 5 times the view's width in pixels (here 200 to 500 columns),
// but a short range gives one column a sample: 80 samples make 80 columns, 550 samples 550. Such a
// picture is drawn once and kept, not drawn again and again at the same size.
TEST_F(PX_TGWaveformViewTest, AFileTooShortForTheWidthRuleIsDrawnOnceAndKept) {
    for (const int samples : {80, 550}) {
        SCOPED_TRACE(samples);
        // A fresh log for each size, so each pass counts its callbacks from zero.
        log = std::make_shared<RenderLog>();
        view->setDelegate(log);
        loadAndRender(writeSound("short-" + std::to_string(samples) + ".wav", samples / 8000.0,
                                 media::AudioFileFormat::wavPcm, loudSquare));
        ASSERT_EQ(log->didRender, 1);
        ASSERT_TRUE(view->image()->image());
        EXPECT_EQ(view->image()->image()->pixelWidth(), samples);
        // Lets half a second pass with nothing to wait for, so any extra render would have had
        // time to begin.
        loop().runUntil([] { return false; }, 0.5);
        view->setNeedsLayout();
        view->layoutIfNeeded();
        loop().runUntil([] { return false; }, 0.5);
        EXPECT_EQ(log->willRender, 1) << "no further drawing at the same size";
        EXPECT_EQ(view->image()->frame(), (ui::Rect{0, 0, 100, 50}));

        // Another size of the view is one more drawing, and then it rests again.
        view->setFrame({0, 0, 300, 50});
        view->layoutIfNeeded();
        ASSERT_TRUE(loop().runUntil([&] { return log->didRender == 2 && !view->isRenderingInProgress(); }, 10));
        loop().runUntil([] { return false; }, 0.5);
        EXPECT_EQ(log->willRender, 2);
        view->setFrame({0, 0, 100, 50});
        // This wait is not asserted. It returns the view to its first size so the next pass starts
        // as this one did.
        loop().runUntil([&] { return log->didRender == 3 && !view->isRenderingInProgress(); }, 10);
        settle();
    }
}

// A zoom from 11500 to 12500 caches 11000 to 13000, which is 500 samples past each end. That whole
// range lies inside the loud second, so every sampled column (every 37th) is drawn at full height.
TEST_F(PX_TGWaveformViewTest, AZoomedRenderDrawsOnlyItsRangeOfTheFile) {
    // Silence, then one loud second, then silence: zoomed on the loud middle, every column is loud.
    const std::string path = writeSound("zoom.wav", 3, media::AudioFileFormat::wavPcm, [](int64_t frame) -> int16_t {
        return frame >= 8000 && frame < 16000 ? loudSquare(frame) : 0;
    });
    loadAndRender(path);
    view->setZoomStartSamples(11500);
    view->setZoomEndSamples(12500);
    view->layoutIfNeeded();
    ASSERT_TRUE(loop().runUntil([&] { return log->didRender == 2 && !view->isRenderingInProgress(); }, 10));
    settle();
    EXPECT_EQ(view->cachedStartSamples(), 11000);
    EXPECT_EQ(view->cachedEndSamples(), 13000);
    const auto& picture = *view->image()->image();
    for (int column = 0; column < picture.pixelWidth(); column += 37) {
        EXPECT_EQ(drawnRows(picture, column), picture.pixelHeight()) << column;
    }
}

TEST_F(PX_TGWaveformViewTest, TouchOptionsZoomScrollAndScrubWithinTheFile) {
    loadAndRender(writeSound("gestures.wav", 2, media::AudioFileFormat::wavPcm, loudSquare));
    // Fingers and the mouse on the view, as the desktop window hands them on.
    const auto at = [&](double x, double y) { return view->convertPoint({x, y}, window.get()); };
    desktop::TouchRouter fingers(window);
    // Two fingers 20 points apart spread to 40: a pinch of 2.
    const auto spreadTwice = [&] {
        fingers.fingerDown(1, at(30, 25));
        fingers.fingerDown(2, at(50, 25));
        fingers.fingerMoved(2, at(70, 25));
        fingers.fingerUp(2, at(70, 25));
        fingers.fingerUp(1, at(30, 25));
    };
    spreadTwice();
    // With stretching not allowed, the pinch leaves the zoom at the whole file.
    EXPECT_EQ(view->zoomEndSamples(), 16000) << "off unless allowed";

    view->doesAllowStretch = true;
    spreadTwice();
    // A scale of 2 halves the visible 16000 samples to 8000, centred on sample 8000, which gives
    // 4000 to 12000. The recognizer's scale is back at 1 afterwards.
    EXPECT_EQ(view->zoomStartSamples(), 4000);
    EXPECT_EQ(view->zoomEndSamples(), 12000);
    EXPECT_DOUBLE_EQ(view->pinchRecognizer()->scale(), 1);

    view->doesAllowScroll = true;
    fingers.fingerDown(1, at(60, 25));
    // A drag of 25 points over a 100-point view showing 8000 samples moves the zoom by 2000
    // samples.
    fingers.fingerMoved(1, at(35, 25));  // a quarter of the view: 2000 samples later
    EXPECT_EQ(view->zoomStartSamples(), 6000);
    EXPECT_EQ(view->zoomEndSamples(), 14000);
    // A further drag of 100 points would move 8000 samples past the end. The zoom is clamped so it
    // ends at 16000 and keeps its 8000-sample width.
    fingers.fingerMoved(1, at(-65, 25));
    fingers.fingerUp(1, at(-65, 25));
    EXPECT_EQ(view->zoomEndSamples(), 16000) << "not past the end";
    EXPECT_EQ(view->zoomStartSamples(), 8000);

    view->doesAllowScrubbing = true;
    // With the zoom at 8000 to 16000, a click at x = 50 lands halfway through it: 8000 + 0.5 ·
    // 8000 = 12000.
    clickAt(window, at(50, 10));
    EXPECT_EQ(view->progressSamples(), 12000);
}

// The file holds plain text under a sound file's extension. Loading still reports `didLoad`, but
// there is no track, the total is 0 and no render is ever started. The last log line must begin
// with the shown prefix; `rfind` from position 0 returns 0 only for a prefix match.
TEST_F(PX_TGWaveformViewTest, AFileThatCannotBeReadLogsAndNeverRenders) {
    const std::string text = base::Paths::temporary() + "/waveform-not-sound.m4a";
    { std::ofstream(text) << "plain text"; }
    base::Log::startCapture();
    view->setAudioURL(text);
    ASSERT_TRUE(loop().runUntil([&] { return log->didLoad > 0; }, 10));
    settle();
    const auto lines = base::Log::captured();
    base::Log::stopCapture();
    EXPECT_FALSE(view->hasAssetTrack());
    EXPECT_EQ(view->totalSamples(), 0);
    EXPECT_EQ(log->willRender, 0);
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.back().rfind("PX_TGWaveformView could not load asset: ", 0), 0u) << lines.back();
}

}  // namespace
