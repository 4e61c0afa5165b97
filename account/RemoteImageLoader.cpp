#include "account/RemoteImageLoader.h"

#include <nlohmann/json.hpp>

#include "platform/net/HttpClient.h"
#include "platform/ui/Image.h"
#include "platform/ui/ImageDecoding.h"
#include "platform/ui/ImageView.h"

void RemoteImageLoader::load(const std::shared_ptr<ui::ImageView>& view, const std::string& address,
                             std::shared_ptr<ui::Image> placeholder) {
    if (placeholder) view->setImage(std::move(placeholder));
    auto client = net::HttpClient::create({.replyMode = net::ReplyMode::Raw});
    client->setHeader("Cache-Control", "no-cache");
    // Held by hand: the view is the caller's, not an owner of this request.
    client->get(
        address, nlohmann::json::object(),
        [weakView = std::weak_ptr<ui::ImageView>(view)](const net::HttpTask&, const net::Reply& reply) {
            auto view = weakView.lock();
            if (!view) return;
            ui::ImageDecoding::decode(reply.data, view->bounds().size, [weakView](std::shared_ptr<ui::Image> image) {
                auto view = weakView.lock();
                if (view && image) view->setImage(std::move(image));
            });
        },
        [](const net::HttpTask&, const net::HttpError&) {});
}
