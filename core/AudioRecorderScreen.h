#pragma once
// The voice-message recorder as the screens that open it see it: the scene that makes it, the
// settings its opener chooses, the delegate that takes the recorded file, and its see-through
// presentation. The recorder screen implements AudioRecorderScreen.
#include <memory>
#include <optional>
#include <string>

#include "platform/ui/Color.h"

namespace ui {
class ViewController;
}

// 0 the default (light) bars, 1 black bars.
enum class PXBarStyle : long { defaultStyle = 0, black = 1 };

class PXAudioRecorderViewControllerDelegate {
public:
    virtual ~PXAudioRecorderViewControllerDelegate() = default;
    // False for a delegate that does not take the result: the recorder then dismisses itself.
    virtual bool implementsDidFinish() const { return false; }
    virtual bool implementsDidCancel() const { return false; }
    // The file now belongs to the delegate, which dismisses the recorder.
    virtual void didFinishWithAudioAtPath(ui::ViewController& recorder, const std::string& path) {}
    virtual void audioRecorderControllerDidCancel(ui::ViewController& recorder) {}
};

struct AudioRecorderOptions {
    std::string title;
    double maximumRecordDuration = 0;
    bool allowCropping = false;
    std::optional<ui::Color> normalTintColor;
    std::optional<ui::Color> highlightedTintColor;
    PXBarStyle barStyle = PXBarStyle::defaultStyle;
};

class AudioRecorderScreen {
public:
    static constexpr const char* kStoryboardIdentifier = "PXAudioRecorderViewController";

    virtual ~AudioRecorderScreen() = default;
    // Before presenting.
    virtual void configure(std::weak_ptr<PXAudioRecorderViewControllerDelegate> delegate,
                           const AudioRecorderOptions& options) = 0;
    // Over the presenter, see-through, with a blur the recorder fades in.
    virtual void presentBlurredFrom(ui::ViewController& presenter) = 0;
};
