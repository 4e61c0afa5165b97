#pragma once
// A web page view that loads nothing: it records the HTML and base address, or the address, it
// was asked to load, so tests can check what a screen would show. finishLoading() tells the
// delegate the page finished, as the real view would once it loaded.
#include <memory>
#include <string>

#include "View.h"

namespace ui {

class WebView;

class WebViewDelegate {
public:
    virtual ~WebViewDelegate() = default;
    virtual void didFinishNavigation(WebView&) {}
};

class WebView : public View {
public:
    explicit WebView(const Rect& frame = {});

    void loadHTMLString(const std::string& html, const std::string& baseURL);
    void loadURL(const std::string& url);
    const std::string& loadedHTML() const { return html_; }
    const std::string& baseURL() const { return baseURL_; }
    const std::string& loadedURL() const { return url_; }
    int loadCount() const { return loads_; }

    std::shared_ptr<WebViewDelegate> delegate() const { return delegate_.lock(); }
    void setDelegate(std::weak_ptr<WebViewDelegate> delegate) { delegate_ = std::move(delegate); }
    void finishLoading();

private:
    std::string html_;
    std::string baseURL_;
    std::string url_;
    int loads_ = 0;
    std::weak_ptr<WebViewDelegate> delegate_;
};

}  // namespace ui
