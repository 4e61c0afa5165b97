#include "WebView.h"

namespace ui {

WebView::WebView(const Rect& frame) : View(frame) {}

void WebView::loadHTMLString(const std::string& html, const std::string& baseURL) {
    html_ = html;
    baseURL_ = baseURL;
    url_.clear();
    ++loads_;
}

void WebView::loadURL(const std::string& url) {
    url_ = url;
    html_.clear();
    baseURL_.clear();
    ++loads_;
}

void WebView::finishLoading() {
    if (auto delegate = delegate_.lock()) delegate->didFinishNavigation(*this);
}

}  // namespace ui
