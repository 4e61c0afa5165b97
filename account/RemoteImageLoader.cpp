/*
 * Shows the placeholder at once, fetches the address as raw bytes with caching turned off, decodes
 * them at the view's size and sets the picture. When the request or the decoding fails, giveUp
 * puts back the image the view showed before.
 */
#include "account/RemoteImageLoader.h"

#include <nlohmann/json.hpp>

#include "platform/net/HttpClient.h"
#include "platform/ui/Image.h"
#include "platform/ui/ImageDecoding.h"
#include "platform/ui/ImageView.h"

void RemoteImageLoader::load(const std::shared_ptr<ui::ImageView>& view, const std::string& address,
                             std::shared_ptr<ui::Image> placeholder) {
    // Saved so that giveUp can restore it.
    auto before = view->image();
    if (placeholder) view->setImage(placeholder);
    // Held by hand: the view is the caller's, not an owner of this request.
    auto giveUp = [weakView = std::weak_ptr<ui::ImageView>(view), before, placeholder] {
        auto view = weakView.lock();
        // Restores only while the placeholder still shows: an image set in the meantime stays, and
        // without a placeholder nothing was changed, so there is nothing to undo.
        if (view && placeholder && view->image() == placeholder) view->setImage(before);
    };
    auto client = net::HttpClient::create({.replyMode = net::ReplyMode::Raw});
    client->setHeader("Cache-Control", "no-cache");
    client->get(
        address, nlohmann::json::object(),
        [weakView = std::weak_ptr<ui::ImageView>(view), giveUp](const net::HttpTask&, const net::Reply& reply) {
            auto view = weakView.lock();
            if (!view) return;
            // Decodes to the view's size as it is when the reply arrives.
            ui::ImageDecoding::decode(reply.data, view->bounds().size,
                                      [weakView, giveUp](std::shared_ptr<ui::Image> image) {
                                          auto view = weakView.lock();
                                          if (!view) return;
                                          if (image) {
                                              view->setImage(std::move(image));
                                          } else {
                                              giveUp();
                                          }
                                      });
        },
        [giveUp](const net::HttpTask&, const net::HttpError&) { giveUp(); });
}
