#include "WebView.h"

namespace ui {

WebView::WebView(const Rect& frame) : View(frame) {}

void WebView::loadHTMLString(const std::string& html, const std::string& baseURL) {
    html_ = html;
    baseURL_ = baseURL;
}

}  // namespace ui
