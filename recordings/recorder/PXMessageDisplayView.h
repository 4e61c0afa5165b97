#pragma once
// A notice with an image, a bold title, a message and one button, stacked and centred: the
// recorder shows it when the microphone is refused ("Go to Settings"). The button is enabled
// exactly when its title is not empty; a tap reaches the delegate when there is one.
#include <array>
#include <memory>
#include <string>

#include "platform/ui/View.h"

namespace ui {
class Button;
class Image;
class ImageView;
class Label;
}  // namespace ui

class PXMessageDisplayView;

class PXMessageDisplayViewDelegate {
public:
    virtual ~PXMessageDisplayViewDelegate() = default;
    virtual void messageDisplayViewDidTapOnButton(PXMessageDisplayView& view) {}
};

class PXMessageDisplayView : public ui::View {
public:
    explicit PXMessageDisplayView(const ui::Rect& frame = {});

    void setDelegate(std::weak_ptr<PXMessageDisplayViewDelegate> delegate) { delegate_ = std::move(delegate); }
    std::shared_ptr<ui::Image> image() const { return image_; }
    void setImage(std::shared_ptr<ui::Image> image);
    const std::string& title() const { return title_; }
    void setTitle(const std::string& title);
    const std::string& message() const { return message_; }
    void setMessage(const std::string& message);
    const std::string& buttonTitle() const { return buttonTitle_; }
    void setButtonTitle(const std::string& title);

    const std::shared_ptr<ui::ImageView>& imageView() const { return imageView_; }
    const std::shared_ptr<ui::Label>& labelTitle() const { return labelTitle_; }
    const std::shared_ptr<ui::Label>& labelMessage() const { return labelMessage_; }
    const std::shared_ptr<ui::Button>& buttonAction() const { return buttonAction_; }

    // As wide as offered, as high as the stack.
    ui::Size sizeThatFits(ui::Size size) const override;

protected:
    // A vertical stack at standard spacing inside the standard margins.
    void layoutSubviews() override;

private:
    void setup();
    // The stacked views, top to bottom.
    std::array<std::shared_ptr<ui::View>, 4> stack() const;
    void buttonTapped();

    std::weak_ptr<PXMessageDisplayViewDelegate> delegate_;
    std::shared_ptr<ui::Image> image_;
    std::string title_;
    std::string message_;
    std::string buttonTitle_;
    std::shared_ptr<ui::ImageView> imageView_;
    std::shared_ptr<ui::Label> labelTitle_;
    std::shared_ptr<ui::Label> labelMessage_;
    std::shared_ptr<ui::Button> buttonAction_;
};
