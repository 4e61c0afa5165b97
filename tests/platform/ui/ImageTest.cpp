#include <gtest/gtest.h>

#include <turbojpeg.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/ui/Image.h"

namespace ui {
namespace {

class ImageTest : public ::testing::Test {
protected:
    void SetUp() override {
        folder = std::filesystem::path(::testing::TempDir()) / ("ui-images-" + std::to_string(getpid()));
        std::filesystem::create_directories(folder);
    }
    void TearDown() override {
        Image::clearSearchDirectories();
        std::filesystem::remove_all(folder);
    }

    std::string writeJPEG(const std::string& name, uint8_t blue, uint8_t green, uint8_t red) {
        int width = 8, height = 4;
        std::vector<unsigned char> pixels(width * height * 4);
        for (int i = 0; i < width * height; ++i) {
            pixels[i * 4] = blue;
            pixels[i * 4 + 1] = green;
            pixels[i * 4 + 2] = red;
            pixels[i * 4 + 3] = 255;
        }
        tjhandle encoder = tjInitCompress();
        unsigned char* bytes = nullptr;
        unsigned long size = 0;
        tjCompress2(encoder, pixels.data(), width, 0, height, TJPF_BGRA, &bytes, &size, TJSAMP_444, 95, 0);
        auto path = (folder / name).string();
        std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes), std::streamsize(size));
        tjFree(bytes);
        tjDestroy(encoder);
        return path;
    }

    std::filesystem::path folder;
};

TEST_F(ImageTest, LoadsJPEGAndPNGWithTheScaleOfTheirName) {
    auto photo = Image::fromFile(writeJPEG("photo@2x.jpg", 200, 100, 20));
    ASSERT_NE(photo, nullptr);
    EXPECT_EQ(photo->pixelWidth(), 8);
    EXPECT_EQ(photo->scale(), 2);
    EXPECT_EQ(photo->size(), (Size{4, 2}));
    Color pixel = photo->pixelAt(3, 1);
    EXPECT_NEAR(pixel.r * 255, 20, 3);
    EXPECT_NEAR(pixel.b * 255, 200, 3);

    auto plate = Image::filled({3, 2}, Color::rgb255(36, 38, 51, 0.5), 1);
    auto path = (folder / "plate.png").string();
    ASSERT_TRUE(plate->writePNG(path));
    auto read = Image::fromFile(path);
    ASSERT_NE(read, nullptr);
    EXPECT_NEAR(read->pixelAt(1, 1).a, 0.5, 0.01);
    EXPECT_NEAR(read->pixelAt(1, 1).b * 255, 51, 2);
}

TEST_F(ImageTest, UnreadableFilesGiveNoImage) {
    auto path = (folder / "broken.png").string();
    std::ofstream(path) << "not a picture";
    EXPECT_EQ(Image::fromFile(path), nullptr);
    EXPECT_EQ(Image::fromFile((folder / "missing.png").string()), nullptr);
    EXPECT_EQ(Image::fromPixels(2, 2, std::vector<uint8_t>(3)), nullptr);
}

TEST_F(ImageTest, NamedImagesComeFromTheSearchFolders) {
    EXPECT_EQ(Image::named("change_camera"), nullptr);
    ASSERT_TRUE(Image::filled({2, 2}, Color::white(), 3)->writePNG((folder / "change_camera@3x.png").string()));
    Image::addSearchDirectory(folder.string());
    auto icon = Image::named("change_camera");
    ASSERT_NE(icon, nullptr);
    EXPECT_EQ(icon->scale(), 3);
    EXPECT_EQ(icon->name(), "change_camera");
    auto drawnInTint = icon->withRenderingMode(ImageRenderingMode::alwaysTemplate);
    EXPECT_TRUE(drawnInTint->isTemplate());
    EXPECT_FALSE(icon->isTemplate());
}

}  // namespace
}  // namespace ui
