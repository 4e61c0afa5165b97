#pragma once
// A web page view that loads nothing: it records the HTML and base address it was asked to load,
// so tests can check what a screen would show. It renders no page; a page that embeds a player
// (an iframe) is drawn as such a player looks before it plays, a dark poster with a play mark,
// so a person sees where the video is.
#include <string>

#include "View.h"

namespace ui {

class WebView : public View {
public:
    explicit WebView(const Rect& frame = {});

    void loadHTMLString(const std::string& html, const std::string& baseURL);
    const std::string& loadedHTML() const { return html_; }
    const std::string& baseURL() const { return baseURL_; }
    bool showsEmbeddedPlayer() const;

    void draw(Canvas& canvas) const override;

private:
    std::string html_;
    std::string baseURL_;
};

}  // namespace ui
