#include "WebView.h"

#include <algorithm>

#include "Canvas.h"
#include "Path.h"

namespace ui {
namespace {

const Color kPosterColour = Color::rgb(0.16, 0.16, 0.18);
const Color kPlayDiscColour = Color::rgb(1, 1, 1, 0.9);
const Color kPlayMarkColour = Color::rgb(0.1, 0.1, 0.1);
// The play disc's diameter as a share of the poster's smaller side.
constexpr double kPlayDiscShare = 0.3;

}  // namespace

WebView::WebView(const Rect& frame) : View(frame) {}

void WebView::loadHTMLString(const std::string& html, const std::string& baseURL) {
    html_ = html;
    baseURL_ = baseURL;
    setNeedsDisplay();
}

bool WebView::showsEmbeddedPlayer() const { return html_.find("<iframe") != std::string::npos; }

void WebView::draw(Canvas& canvas) const {
    View::draw(canvas);
    if (!showsEmbeddedPlayer()) return;
    const Rect box = bounds();
    canvas.fillRect(box, kPosterColour);
    const double diameter = std::min(box.width(), box.height()) * kPlayDiscShare;
    const Point centre = box.center();
    canvas.fill(Path::ellipse({centre.x - diameter / 2, centre.y - diameter / 2, diameter, diameter}), kPlayDiscColour);
    // A triangle pointing right, nudged right so that it looks centred in the disc.
    const double side = diameter * 0.4;
    const double left = centre.x - side * 0.35;
    canvas.fill(Path()
                    .moveTo({left, centre.y - side / 2})
                    .lineTo({left + side * 0.87, centre.y})
                    .lineTo({left, centre.y + side / 2})
                    .close(),
                kPlayMarkColour);
}

}  // namespace ui
