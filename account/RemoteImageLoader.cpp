#include "account/RemoteImageLoader.h"

#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <fstream>

#include <nlohmann/json.hpp>

#include "platform/base/Paths.h"
#include "platform/net/HttpClient.h"
#include "platform/ui/Image.h"
#include "platform/ui/ImageView.h"

std::shared_ptr<ui::Image> RemoteImageLoader::imageFromData(const std::string& bytes) {
    if (bytes.empty()) return nullptr;
    // The image decoders read files, so the bytes pass through a private temporary one.
    static std::atomic<unsigned> sequence{0};
    const std::string path = base::Paths::temporary() + "/remote-image-" + std::to_string(::getpid()) + "-" +
                             std::to_string(++sequence);
    {
        std::ofstream file(path, std::ios::binary | std::ios::trunc);
        file.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        if (!file) {
            std::error_code ignored;
            std::filesystem::remove(path, ignored);
            return nullptr;
        }
    }
    auto image = ui::Image::fromFile(path);
    std::error_code ignored;
    std::filesystem::remove(path, ignored);
    return image;
}

void RemoteImageLoader::load(const std::shared_ptr<ui::ImageView>& view, const std::string& address,
                             std::shared_ptr<ui::Image> placeholder) {
    if (placeholder) view->setImage(std::move(placeholder));
    auto client = net::HttpClient::create({.replyMode = net::ReplyMode::Raw});
    client->setHeader("Cache-Control", "no-cache");
    client->get(
        address, nlohmann::json::object(),
        [weakView = std::weak_ptr<ui::ImageView>(view)](const net::HttpTask&, const net::Reply& reply) {
            auto view = weakView.lock();
            auto image = imageFromData(reply.data);
            if (view && image) view->setImage(std::move(image));
        },
        [](const net::HttpTask&, const net::HttpError&) {});
}
