/*
 * Judges a view tree as a person would see it, from pictures rendered at twice the point size and
 * from the laid-out text. isVisible draws the whole screen once with the control and once with it
 * hidden, then counts the pixels that changed. The text checks compare each label's drawn lines
 * with its text, its bounds and the fonts' glyph coverage. The tap check probes points around each
 * reachable control with the real touch hit-testing, and tapOn runs a touch sequence. Every check
 * returns a gtest AssertionResult whose message locates the views through where().
 */
#include "tests/support/look/ScreenLook.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <functional>

#include "platform/ui/Control.h"
#include "platform/ui/Image.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "platform/ui/text/PangoText.h"
#include "platform/ui/Renderer.h"
#include "platform/ui/Touch.h"
#include "platform/ui/View.h"

namespace screen_look {
namespace {

// Pixels per point in every rendered picture; pixel boxes and content areas are scaled by it.
constexpr double kScale = 2;
// A pixel a person tells apart from the one behind it: some channel differs by a fifth.
constexpr int kSeenChannelStep = 51;
// Of the frame's pixels, this share at least (and at least a few) must show the control.
constexpr double kSeenShare = 0.01;
constexpr int kSeenAtLeast = 4;

// draw() always renders from here, so checking a subview still draws the whole screen it sits in.
const ui::View& rootOf(const ui::View& view) {
    const ui::View* top = &view;
    while (auto parent = top->superview()) top = parent.get();
    return *top;
}

// A half-open pixel rectangle; when it is inverted or empty, its area is 0, not negative.
struct PixelBox {
    int left = 0, top = 0, right = 0, bottom = 0;
    int area() const { return std::max(0, right - left) * std::max(0, bottom - top); }
};

// The view's frame in its root's pixels, cut to the drawn picture.
PixelBox pixelBox(const ui::View& view, const ui::Image& picture) {
    // The left and top edges are floored and the right and bottom ceiled, so partly covered pixels
    // count. For example, x from 10.3 to 30.2 points gives pixels 20 up to 61, clamped to the
    // picture.
    const ui::Rect frame = view.convertRect(view.bounds(), nullptr);
    PixelBox box;
    box.left = std::clamp(static_cast<int>(std::floor(frame.minX() * kScale)), 0, picture.pixelWidth());
    box.top = std::clamp(static_cast<int>(std::floor(frame.minY() * kScale)), 0, picture.pixelHeight());
    box.right = std::clamp(static_cast<int>(std::ceil(frame.maxX() * kScale)), 0, picture.pixelWidth());
    box.bottom = std::clamp(static_cast<int>(std::ceil(frame.maxY() * kScale)), 0, picture.pixelHeight());
    return box;
}

// The screen drawn once with the view and once without it (hidden for the moment).
std::pair<std::shared_ptr<ui::Image>, std::shared_ptr<ui::Image>> withAndWithout(const ui::View& view) {
    // The view is hidden only for the second render and is set shown again afterwards, whatever it
    // was before.
    auto& shown = const_cast<ui::View&>(view);
    auto with = draw(view);
    shown.setHidden(true);
    auto without = draw(view);
    shown.setHidden(false);
    return {with, without};
}

// The index assumes four bytes per pixel and rows of exactly pixelWidth pixels.
const uint8_t* pixel(const ui::Image& picture, int x, int y) {
    return &picture.pixels()[(static_cast<size_t>(y) * picture.pixelWidth() + x) * 4];
}

std::string where(const ui::View& view) {
    const ui::Rect frame = view.convertRect(view.bounds(), nullptr);
    return "the view at (" + std::to_string(frame.minX()) + ", " + std::to_string(frame.minY()) + ") " +
           std::to_string(frame.width()) + " x " + std::to_string(frame.height());
}

// Why a person cannot see the view because of itself or an ancestor, or "".
std::string hiddenReason(const ui::View& view) {
    for (const ui::View* at = &view; at; at = at->superview().get()) {
        if (at->isHidden()) return "it or an ancestor is hidden";
        // Nearly transparent, at alpha 0.01 or below, counts the same as hidden.
        if (at->alpha() <= 0.01) return "it or an ancestor is transparent";
    }
    return "";
}

double luminance(const ui::Color& color) {
    auto linear = [](double channel) {
        // Channels are in 0 to 1; this undoes the sRGB gamma before the weighting below.
        return channel <= 0.03928 ? channel / 12.92 : std::pow((channel + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * linear(color.r) + 0.7152 * linear(color.g) + 0.0722 * linear(color.b);
}

void eachLabel(const ui::View& view, const std::function<void(const ui::Label&)>& visit) {
    // Hidden subtrees are skipped whole; alpha is not looked at here.
    if (view.isHidden()) return;
    if (auto label = dynamic_cast<const ui::Label*>(&view)) visit(*label);
    for (const auto& subview : view.subviews()) eachLabel(*subview, visit);
}

// Characters of the laid-out text that no font on the machine draws.
int unknownGlyphs(const ui::TextLayout& layout) {
    int unknown = 0;
    for (const auto& line : layout.lines) {
        std::string text;
        std::vector<ui::detail::StyledSpan> spans;
        for (const auto& fragment : line.fragments) {
            // Each span's offsets point into the joined line text, so Pango can rebuild the line
            // with its fonts and count the glyphs it lacks.
            spans.push_back({text.size(), text.size() + fragment.text.size(), fragment.font, fragment.color});
            text += fragment.text;
        }
        unknown += pango_layout_get_unknown_glyphs_count(ui::detail::lineLayout(text, spans, layout.rightToLeft).get());
    }
    return unknown;
}

void eachImageView(const ui::View& view, const std::function<void(const ui::ImageView&)>& visit) {
    if (view.isHidden()) return;
    if (auto picture = dynamic_cast<const ui::ImageView*>(&view)) visit(*picture);
    for (const auto& subview : view.subviews()) eachImageView(*subview, visit);
}

}  // namespace

std::shared_ptr<ui::Image> draw(const ui::View& root) { return ui::Renderer::render(rootOf(root), kScale); }

testing::AssertionResult isVisible(const ui::View& control) {
    // This check is cheap and runs first, before the two renders.
    if (auto reason = hiddenReason(control); !reason.empty()) {
        return testing::AssertionFailure() << where(control) << " is not seen: " << reason;
    }
    auto [with, without] = withAndWithout(control);
    if (!with || !without) return testing::AssertionFailure() << where(control) << ": the screen draws nothing";
    const PixelBox box = pixelBox(control, *with);
    if (box.area() == 0) return testing::AssertionFailure() << where(control) << " has no area on the screen";
    int seen = 0;
    for (int y = box.top; y < box.bottom; ++y) {
        for (int x = box.left; x < box.right; ++x) {
            const uint8_t* a = pixel(*with, x, y);
            const uint8_t* b = pixel(*without, x, y);
            for (int channel = 0; channel < 4; ++channel) {
                // A pixel counts once when any of its four channels changed by at least
                // kSeenChannelStep.
                if (std::abs(int(a[channel]) - int(b[channel])) >= kSeenChannelStep) {
                    ++seen;
                    break;
                }
            }
        }
    }
    // Text and pictures are judged on the room they take, which may be much smaller than the frame
    // (a short title on a wide button); a view with neither, on its frame.
    double content = 0;
    eachLabel(control, [&content](const ui::Label& label) {
        const ui::Size text = label.drawnLayout().size;
        content += text.width * text.height;
    });
    eachImageView(control, [&content](const ui::ImageView& picture) {
        if (picture.image()) content += picture.bounds().width() * picture.bounds().height();
    });
    // Example: a 200 x 60 pixel button (12000) with a 40 x 10 point title has content 400 × 4 =
    // 1600 pixels, so 16 pixels must change, not 120.
    const double basis = content > 0 ? std::min(double(box.area()), content * kScale * kScale) : box.area();
    const int needed = std::max(kSeenAtLeast, static_cast<int>(basis * kSeenShare));
    if (seen < needed) {
        return testing::AssertionFailure() << where(control) << " is not seen: " << seen << " of " << box.area()
                                           << " pixels differ from what is behind it (" << needed << " needed)";
    }
    return testing::AssertionSuccess();
}

testing::AssertionResult textIsWhole(const ui::Label& label) {
    const std::string text = label.text();
    // An empty label has nothing that could be cut.
    if (text.empty()) return testing::AssertionSuccess();
    const auto layout = label.drawnLayout();
    std::string drawn;
    for (const auto& line : layout.lines) {
        // Lines are joined with a space and all whitespace is then dropped, so wrapping passes but
        // a dropped or replaced character fails.
        if (!drawn.empty()) drawn += ' ';
        for (const auto& fragment : line.fragments) drawn += fragment.text;
    }
    auto letters = [](const std::string& value) {
        std::string kept;
        for (char c : value) {
            if (c != ' ' && c != '\n' && c != '\t') kept += c;
        }
        return kept;
    };
    if (letters(drawn) != letters(text)) {
        return testing::AssertionFailure() << "\"" << text << "\" is cut to \"" << drawn << "\" in " << where(label);
    }
    const ui::Rect box = label.bounds();
    // Half a point of slack is allowed for rounding.
    if (layout.size.width > box.width() + 0.5 || layout.size.height > box.height() + 0.5) {
        return testing::AssertionFailure() << "\"" << text << "\" needs " << layout.size.width << " x "
                                           << layout.size.height << " but has " << where(label);
    }
    if (int unknown = unknownGlyphs(layout); unknown > 0) {
        return testing::AssertionFailure() << "\"" << text << "\" has " << unknown << " characters without a glyph in "
                                           << where(label);
    }
    return testing::AssertionSuccess();
}

testing::AssertionResult everyTextIsWhole(const ui::View& root) {
    testing::AssertionResult result = testing::AssertionSuccess();
    bool whole = true;
    eachLabel(root, [&](const ui::Label& label) {
        // Labels that are hidden or transparent, themselves or through an ancestor above the root,
        // are not judged.
        if (!hiddenReason(label).empty()) return;
        if (auto checked = textIsWhole(label); !checked) {
            // The first failure replaces the success; after that, each failing label adds its own
            // line.
            if (whole) result = testing::AssertionFailure();
            whole = false;
            result << checked.message() << "\n";
        }
    });
    return result;
}

testing::AssertionResult isSeenAndReadable(const ui::View& control) {
    auto seen = isVisible(control);
    if (!seen) return seen;
    testing::AssertionResult readable = testing::AssertionSuccess();
    eachLabel(control, [&readable](const ui::Label& label) {
        // Checking stops at the first label that is not whole, and that label's message is
        // returned.
        if (!readable) return;
        readable = textIsWhole(label);
    });
    return readable;
}

testing::AssertionResult areApart(const ui::View& first, const ui::View& second) {
    const ui::Rect a = first.convertRect(first.bounds(), nullptr);
    const ui::Rect b = second.convertRect(second.bounds(), nullptr);
    // These are the sizes of the two frames' intersection and go negative when the frames are
    // apart. An overlap of half a point or less in either direction passes.
    const double width = std::min(a.maxX(), b.maxX()) - std::max(a.minX(), b.minX());
    const double height = std::min(a.maxY(), b.maxY()) - std::max(a.minY(), b.minY());
    if (width > 0.5 && height > 0.5) {
        return testing::AssertionFailure() << where(first) << " and " << where(second) << " overlap by " << width
                                           << " x " << height;
    }
    return testing::AssertionSuccess();
}

namespace {

double distanceTo(ui::Point point, const ui::View& view, ui::View& root) {
    const ui::Rect frame = view.convertRect(view.bounds(), &root);
    // Zero inside the frame; otherwise the gap to the nearest edge. For example, a point 3 points
    // left of and 4 points above a corner is 5 away.
    const double dx = std::max({frame.minX() - point.x, 0.0, point.x - frame.maxX()});
    const double dy = std::max({frame.minY() - point.y, 0.0, point.y - frame.maxY()});
    return std::hypot(dx, dy);
}

// A touch on a label inside a button belongs to the button: the nearest Control at or above the
// view.
const ui::Control* controlHolding(const ui::View* view) {
    for (; view; view = view->superview().get()) {
        if (const auto* control = dynamic_cast<const ui::Control*>(view)) return control;
    }
    return nullptr;
}

// Collects enabled controls outside hidden subtrees that ui::whyUnreachable finds nothing against.
void reachableControls(ui::View& root, ui::View& view, std::vector<const ui::Control*>& out) {
    if (view.isHidden()) return;
    if (const auto* control = dynamic_cast<const ui::Control*>(&view);
        control && control->isEnabled() && ui::whyUnreachable(root, *control).empty()) {
        out.push_back(control);
    }
    for (const auto& subview : view.subviews()) reachableControls(root, *subview, out);
}

}  // namespace

testing::AssertionResult everyControlIsBigEnoughToTap(ui::View& root) {
    // Just inside the 44 x 44 square: its edges' middles and its corners.
    constexpr double kReach = 21.5;
    const ui::Point offsets[] = {{-kReach, 0}, {kReach, 0}, {0, -kReach}, {0, kReach},
                                 {-kReach, -kReach}, {kReach, -kReach}, {-kReach, kReach}, {kReach, kReach}};
    std::vector<const ui::Control*> controls;
    reachableControls(root, root, controls);
    testing::AssertionResult result = testing::AssertionSuccess();
    bool failed = false;
    for (const auto* control : controls) {
        const ui::Point centre = ui::centreIn(root, *control);
        for (const auto& offset : offsets) {
            const ui::Point finger{centre.x + offset.x, centre.y + offset.y};
            // Probes outside the root, as for a control at the screen's edge, are skipped.
            if (!root.bounds().contains(finger)) continue;
            const auto target = ui::touchTarget(root, finger);
            const auto* landed = controlHolding(target.get());
            if (landed == control) continue;
            // A finger that lands on another control is accepted when that control is at least as
            // near to it, within half a point; landing on nothing, or on a farther control, fails.
            if (landed && distanceTo(finger, *landed, root) <= distanceTo(finger, *control, root) + 0.5) continue;
            if (!failed) result = testing::AssertionFailure();
            failed = true;
            result << "a finger at (" << finger.x << ", " << finger.y << ") beside " << where(*control)
                   << " lands on " << (target ? where(*target) : std::string("nothing")) << "\n";
        }
    }
    return result;
}

bool tapOn(const ui::View& control) {
    const ui::View& root = rootOf(control);
    auto top = std::const_pointer_cast<ui::View>(root.shared_from_this());
    const ui::Rect frame = control.convertRect(control.bounds(), nullptr);
    const ui::Point centre{frame.midX(), frame.midY()};
    ui::TouchSequence touch(top);
    if (!touch.begin(centre)) return false;
    auto target = touch.target();
    // The touch must land on the control or inside it; otherwise it is cancelled, so the control
    // never receives an end.
    const bool onControl = target && (target.get() == &control || target->isDescendantOf(control));
    if (!onControl) {
        touch.cancel();
        return false;
    }
    touch.end(centre);
    return true;
}

void keepPicture(const ui::View& root, const std::string& name) {
    const char* folder = std::getenv("ZORVIK_SCREEN_PICTURES");
    // Nothing is written when the variable is unset or empty.
    if (!folder || !*folder) return;
    std::filesystem::create_directories(folder);
    if (auto picture = draw(root)) picture->writePNG(std::string(folder) + "/" + name + ".png");
}

double contrastRatio(const ui::Color& first, const ui::Color& second) {
    const double a = luminance(first);
    const double b = luminance(second);
    // Runs from 1 for equal colours to 21 for white on black: (1 + 0.05) / (0 + 0.05).
    return (std::max(a, b) + 0.05) / (std::min(a, b) + 0.05);
}

double contrastRatio(const ui::Label& label) {
    // The background is read from the screen drawn without the label, so the text does not tint
    // it.
    const auto without = withAndWithout(label).second;
    if (!without) return 1;
    const PixelBox box = pixelBox(label, *without);
    if (box.area() == 0) return 1;
    double red = 0, green = 0, blue = 0;
    for (int y = box.top; y < box.bottom; ++y) {
        for (int x = box.left; x < box.right; ++x) {
            const ui::Color behind = without->pixelAt(x, y);
            // Each channel is weighted by alpha, so transparent pixels count as black in the box's
            // average colour.
            red += behind.r * behind.a;
            green += behind.g * behind.a;
            blue += behind.b * behind.a;
        }
    }
    const double count = box.area();
    const ui::Color background{red / count, green / count, blue / count, 1};
    const auto& text = label.attributedText();
    ui::Color ink = label.textColor();
    // The first run's own colour, when it has one, takes the place of the label's text colour;
    // later runs are not looked at.
    if (!text.runs().empty() && text.runs().front().color) ink = *text.runs().front().color;
    return contrastRatio(ink, background);
}

}  // namespace screen_look
