// The QR scanner: the camera permission in front of it, the first QR text that carries a connect
// code in a real camera picture (read from the picture's pixels), the success animation and the
// code handed over once the scanner has closed, then code entry opening the live view with it.
#include <atomic>

#include <gtest/gtest.h>

#include "account/JXPinCodeTextField.h"
#include "account/QZQRScanController.h"
#include "core/widgets/QZQRKit.h"
#include "platform/base/Queue.h"
#include "platform/media/CaptureSession.h"
#include "platform/media/PixelBuffer.h"
#include "platform/media/VideoSource.h"
#include "platform/system/FeedbackGenerator.h"
#include "platform/ui/AlertController.h"
#include "platform/ui/Animation.h"
#include "platform/ui/Button.h"
#include "platform/ui/Image.h"
#include "platform/ui/Screen.h"
#include "tests/account/roads/PhoneScreensFixture.h"
#include "tests/support/Press.h"
#include "tests/support/Views.h"

namespace {

// A camera that films white paper with QR codes printed side by side, left to right.
class QRPaper : public media::VideoSource {
public:
    explicit QRPaper(std::vector<std::string> texts) {
        const double points = 200 / ui::Screen::main().scale();
        for (const auto& text : texts) codes_.push_back(QZQRKit::qrImageFor(text, points));
    }

    void drawPicture(media::PixelBuffer& picture, const media::PictureRequest&) override {
        uint8_t* base = picture.baseAddressOfPlane(0);
        const size_t stride = picture.bytesPerRow();
        for (int y = 0; y < picture.height(); ++y) std::fill(base + y * stride, base + y * stride + picture.width() * 4, 255);
        int left = 20;
        for (const auto& code : codes_) {
            for (int y = 0; y < code->pixelHeight() && y + 40 < picture.height(); ++y) {
                for (int x = 0; x < code->pixelWidth() && x + left < picture.width(); ++x) {
                    const uint8_t* from = &code->pixels()[static_cast<size_t>(y * code->pixelWidth() + x) * 4];
                    std::copy(from, from + 4, base + (y + 40) * stride + (x + left) * 4);
                }
            }
            left += code->pixelWidth() + 40;
        }
    }

private:
    std::vector<std::shared_ptr<ui::Image>> codes_;
};

class QZQRScanControllerTest : public PhoneScreensTest {
protected:
    void SetUp() override {
        PhoneScreensTest::SetUp();
        pastFirstStart();
        sys::PushService::shared().changePermissionInSettings(sys::PushPermission::authorized);
        launchHome();
        settle();
        entry = std::dynamic_pointer_cast<CodeVC>(ui::Storyboard::main()->instantiateViewController(CodeVC::kStoryboardIdentifier));
        navigation->pushViewController(entry, false);
        settle();
    }

    // Paper goes in front of the camera only once the test paces it: the session starts in real
    // time as the scanner appears, and a picture taken before that would be read too.
    void filmPaper(std::vector<std::string> texts) {
        for (const auto& camera : media::CaptureDevice::builtInWideAngleCameras()) {
            camera->setVideoSource(std::make_shared<QRPaper>(texts));
        }
    }

    // The scanner from the code entry's scan button, its camera taking pictures when told to.
    std::shared_ptr<QZQRScanController> openScanner() {
        sys::CameraPermission::shared().setAuthorizationStatus(sys::CameraAuthorizationStatus::authorized);
        EXPECT_TRUE(press(entry->qzScanButton()));
        auto scanner = std::dynamic_pointer_cast<QZQRScanController>(entry->presentedViewController());
        if (!scanner) return nullptr;
        scanner->session()->setPacing(media::CapturePacing::stepped);
        settle();
        EXPECT_TRUE(loop().runUntil([&] { return scanner->session()->isRunning(); }, 5));
        // A picture taken in real time before may still be read, and the reader drops a picture
        // that comes meanwhile: the test's first one must find it done.
        for (const auto& output : scanner->session()->outputs()) {
            if (auto queue = output->sampleBufferCallbackQueue()) queue->sync([] {});
        }
        loop().runUntilIdle();
        return scanner;
    }

    // One picture through the metadata output to the scanner.
    void takePicture(const std::shared_ptr<QZQRScanController>& scanner) {
        ASSERT_TRUE(scanner->session()->captureVideoFrame());
        scanner->session()->deliverCaptured();  // returns once the picture has been read
        loop().runUntilIdle();                 // the codes found, posted to the main queue
    }

    std::shared_ptr<CodeVC> entry;
};

TEST_F(QZQRScanControllerTest, TheFirstCodeInThePictureIsAcceptedOnceAndOpensTheLiveView) {
    auto scanner = openScanner();
    ASSERT_NE(scanner, nullptr);
    filmPaper({"https://example.org/menu", QZQRKit::connectURLForCode("wxyz2345")});
    std::vector<std::string> handed;
    const auto codeEntryBlock = scanner->onCode();
    scanner->setOnCode([&handed, codeEntryBlock](const std::string& code) {
        handed.push_back(code);
        codeEntryBlock(code);
    });

    takePicture(scanner);
    ASSERT_TRUE(scanner->handled()) << "the second code in the picture carries a connect code";
    ASSERT_NE(scanner->successOverlay(), nullptr);
    EXPECT_EQ(scanner->successOverlay()->superview(), scanner->view());
    EXPECT_LT(scanner->closeButton()->frame().origin.y, scanner->successOverlay()->frame().size.height)
        << "the overlay covers the Close button";
    // The disc springs to its full size.
    std::optional<ui::AnimationRecord> spring;
    for (const auto& record : ui::AnimationLog::recent()) {
        if (record.touched(*scanner->successDisc())) spring = record;
    }
    ASSERT_TRUE(spring && spring->spring);
    EXPECT_DOUBLE_EQ(spring->duration, 0.35);
    EXPECT_DOUBLE_EQ(spring->spring->damping, 0.6);
    EXPECT_DOUBLE_EQ(spring->spring->initialVelocity, 0.8);
    EXPECT_EQ(scanner->successDisc()->transform(), ui::AffineTransform::identity());
    takePicture(scanner);
    takePicture(scanner);
    EXPECT_EQ(sys::NotificationFeedbackGenerator::played(),
              std::vector<sys::NotificationFeedbackType>{sys::NotificationFeedbackType::success})
        << "one success haptic for many pictures";

    loop().advance(0.8);
    loop().runUntilIdle();
    EXPECT_EQ(entry->presentedViewController(), scanner) << "still showing the success before 0.85 s";
    EXPECT_TRUE(handed.empty());
    settle();
    EXPECT_EQ(handed, std::vector<std::string>{"WXYZ2345"}) << "one hand-over for many pictures";
    ASSERT_NE(liveView(), nullptr);
    EXPECT_EQ(liveView()->inputs.codeValue, "WXYZ2345");
    EXPECT_EQ(entry->translationIdTextField()->text(), "WXYZ2345");
    EXPECT_TRUE(loop().runUntil([&] { return !scanner->session()->isRunning(); }, 5)) << "the camera stops";
}

TEST_F(QZQRScanControllerTest, OfSeveralCodesInOneDetectionTheFirstThatCarriesAConnectCodeWins) {
    auto scanner = openScanner();
    ASSERT_NE(scanner, nullptr);
    std::vector<std::string> handed;
    scanner->setOnCode([&handed](const std::string& code) { handed.push_back(code); });
    const auto qr = [](std::string text) { return media::MetadataMachineReadableCodeObject{media::kMetadataObjectTypeQRCode, std::move(text)}; };
    scanner->didOutputMetadataObjects(nullptr, {qr("https://example.org/menu"), qr(QZQRKit::connectURLForCode("first234")),
                                                qr("SECOND23")});
    scanner->didOutputMetadataObjects(nullptr, {qr("THIRD234")});
    settle(2);
    EXPECT_EQ(handed, std::vector<std::string>{"FIRST234"});
}

TEST_F(QZQRScanControllerTest, PicturesWithoutAConnectCodeKeepTheScannerScanningAndCloseHandsNothing) {
    auto scanner = openScanner();
    ASSERT_NE(scanner, nullptr);
    filmPaper({"https://example.org/menu", "hello"});
    bool handed = false;
    scanner->setOnCode([&handed](const std::string&) { handed = true; });
    takePicture(scanner);
    EXPECT_FALSE(scanner->handled());
    ASSERT_TRUE(press(scanner->closeButton()));
    settle();
    EXPECT_EQ(entry->presentedViewController(), nullptr);
    EXPECT_FALSE(handed);
    EXPECT_EQ(top(), entry);
}

TEST_F(QZQRScanControllerTest, ThePermissionDecidesBetweenPrimerScannerAndSettingsAlert) {
    // Not yet asked: the primer; Later asks nothing and opens nothing.
    QZQRScanController::presentFrom(entry, [](const std::string&) {});
    auto primer = entry->presentedViewController();
    ASSERT_NE(primer, nullptr);
    ASSERT_EQ(std::dynamic_pointer_cast<QZQRScanController>(primer), nullptr);
    auto buttons = views::all<ui::Button>(*primer->view());
    ASSERT_EQ(buttons.size(), 2u);
    ASSERT_TRUE(press(buttons[1]));
    settle();
    EXPECT_EQ(entry->presentedViewController(), nullptr);
    EXPECT_EQ(sys::CameraPermission::shared().authorizationStatus(), sys::CameraAuthorizationStatus::notDetermined);

    // Continue asks the system; granted opens the scanner.
    QZQRScanController::presentFrom(entry, [](const std::string&) {});
    buttons = views::all<ui::Button>(*entry->presentedViewController()->view());
    ASSERT_TRUE(press(buttons[0]));
    settle();
    settleUntil([&] { return std::dynamic_pointer_cast<QZQRScanController>(entry->presentedViewController()) != nullptr; });
    EXPECT_NE(std::dynamic_pointer_cast<QZQRScanController>(entry->presentedViewController()), nullptr);
    entry->presentedViewController()->dismiss(false);
    settle();

    // Denied: the alert with Settings and Close, and no primer.
    sys::CameraPermission::shared().setAuthorizationStatus(sys::CameraAuthorizationStatus::denied);
    QZQRScanController::presentFrom(entry, [](const std::string&) {});
    auto alert = std::dynamic_pointer_cast<ui::AlertController>(entry->presentedViewController());
    ASSERT_NE(alert, nullptr);
    ASSERT_EQ(alert->actions().size(), 2u);
    EXPECT_EQ(alert->actions()[1]->style(), ui::AlertActionStyle::cancel);
    EXPECT_TRUE(pressTitled(*alert->view(), alert->actions()[0]->title()));
    EXPECT_EQ(sys::SettingsOpener::shared().openCount(), 1);
}

TEST(CaptureMetadataOutputTest, ReadsEveryQRCodeOfAPicture) {
    QRPaper paper({"first", "second"});
    auto picture = media::PixelBuffer::create(media::PixelFormat::BGRA, 640, 480);
    paper.drawPicture(*picture, {});
    auto texts = media::CaptureMetadataOutput::readQRCodes(*picture);
    std::sort(texts.begin(), texts.end());
    EXPECT_EQ(texts, (std::vector<std::string>{"first", "second"}));

    auto blank = media::PixelBuffer::create(media::PixelFormat::BGRA, 64, 64);
    QRPaper({}).drawPicture(*blank, {});
    EXPECT_TRUE(media::CaptureMetadataOutput::readQRCodes(*blank).empty());
}

}  // namespace
