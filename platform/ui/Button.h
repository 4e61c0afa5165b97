#pragma once
// A push button: a title, a title colour and an image for each state (normal, highlighted,
// disabled, selected; a state without its own falls back to normal), laid out side by side,
// image first, in the content area. A system button draws its title and images in the tint
// colour. A person's finger on it sends touch-down, then touch-up-inside or -outside (Control).
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "platform/ui/text/AttributedString.h"
#include "Control.h"

namespace ui {

class Image;
class ImageView;
class Label;

enum class ButtonType { custom, system };

class Button : public Control {
public:
    explicit Button(const Rect& frame = {}, ButtonType type = ButtonType::custom);
    explicit Button(ButtonType type) : Button(Rect{}, type) {}

    void setTitle(const std::string& title, unsigned state = ControlState::normal);
    std::string title(unsigned state = ControlState::normal) const;
    std::string currentTitle() const { return title(this->state()); }
    void setAttributedTitle(const AttributedString& title, unsigned state = ControlState::normal);
    std::optional<AttributedString> attributedTitle(unsigned state = ControlState::normal) const;
    void setTitleColor(const Color& color, unsigned state = ControlState::normal);
    Color titleColor(unsigned state = ControlState::normal) const;
    Color currentTitleColor() const { return titleColor(this->state()); }
    void setImage(std::shared_ptr<Image> image, unsigned state = ControlState::normal);
    std::shared_ptr<Image> image(unsigned state = ControlState::normal) const;

    // The label and image view the button shows its content in (fonts, content modes).
    const std::shared_ptr<Label>& titleLabel() const { return titleLabel_; }
    const std::shared_ptr<ImageView>& imageView() const { return imageView_; }

    EdgeInsets contentEdgeInsets() const { return contentInsets_; }
    void setImageEdgeInsets(const EdgeInsets& insets);

    Size sizeThatFits(Size size) const override;
    Size intrinsicContentSize() const override { return sizeThatFits({}); }

protected:
    void layoutSubviews() override;
    void stateDidChange() override;
    void tintColorDidChange() override;

private:
    template <class Value>
    static const Value* lookup(const std::map<unsigned, Value>& values, unsigned state);
    void refreshContent();
    Size imageSize() const;

    ButtonType type_;
    std::map<unsigned, std::string> titles_;
    std::map<unsigned, AttributedString> attributedTitles_;
    std::map<unsigned, Color> titleColors_;
    std::map<unsigned, std::shared_ptr<Image>> images_;
    std::shared_ptr<Label> titleLabel_;
    std::shared_ptr<ImageView> imageView_;
    EdgeInsets contentInsets_;
    EdgeInsets titleInsets_;
    EdgeInsets imageInsets_;
};

}  // namespace ui
