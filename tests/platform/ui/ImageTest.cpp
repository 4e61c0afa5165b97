#include <gtest/gtest.h>

#include <turbojpeg.h>
#include <unistd.h>
#include <zlib.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "platform/base/Log.h"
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
        return writeFile(name, jpegBytes(8, 4, blue, green, red));
    }

    static std::vector<unsigned char> jpegBytes(int width, int height, uint8_t blue, uint8_t green, uint8_t red) {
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
        std::vector<unsigned char> encoded(bytes, bytes + size);
        tjFree(bytes);
        tjDestroy(encoder);
        return encoded;
    }

    // A small JPEG whose frame header claims another size (the picture data stays 8x8).
    static std::vector<unsigned char> jpegClaiming(int width, int height) {
        auto bytes = jpegBytes(8, 8, 10, 20, 30);
        for (size_t i = 0; i + 8 < bytes.size(); ++i) {
            if (bytes[i] != 0xFF || bytes[i + 1] != 0xC0) continue;
            bytes[i + 5] = static_cast<unsigned char>(height >> 8);
            bytes[i + 6] = static_cast<unsigned char>(height);
            bytes[i + 7] = static_cast<unsigned char>(width >> 8);
            bytes[i + 8] = static_cast<unsigned char>(width);
            break;
        }
        return bytes;
    }

    // A PNG of one row's worth of data whose header claims any size, its checksums made to match.
    static std::vector<unsigned char> pngClaiming(uint32_t width, uint32_t height) {
        std::vector<unsigned char> bytes = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
        auto appendChunk = [&bytes](const char* type, const std::vector<unsigned char>& data) {
            for (int shift : {24, 16, 8, 0}) bytes.push_back(static_cast<unsigned char>(data.size() >> shift));
            size_t start = bytes.size();
            bytes.insert(bytes.end(), type, type + 4);
            bytes.insert(bytes.end(), data.begin(), data.end());
            uLong crc = crc32(0, bytes.data() + start, static_cast<uInt>(bytes.size() - start));
            for (int shift : {24, 16, 8, 0}) bytes.push_back(static_cast<unsigned char>(crc >> shift));
        };
        std::vector<unsigned char> header;
        for (uint32_t value : {width, height}) {
            for (int shift : {24, 16, 8, 0}) header.push_back(static_cast<unsigned char>(value >> shift));
        }
        header.insert(header.end(), {8, 6, 0, 0, 0});  // 8-bit RGBA
        appendChunk("IHDR", header);
        std::vector<unsigned char> row(5, 0x7F), packed(64);
        uLongf packedSize = packed.size();
        compress(packed.data(), &packedSize, row.data(), row.size());
        packed.resize(packedSize);
        appendChunk("IDAT", packed);
        appendChunk("IEND", {});
        return bytes;
    }

    std::string writeFile(const std::string& name, const std::vector<unsigned char>& bytes) {
        auto path = (folder / name).string();
        std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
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

// A reply's body decodes in memory, as its file would.
TEST_F(ImageTest, LoadsJPEGAndPNGBytes) {
    const auto jpeg = jpegBytes(8, 4, 200, 100, 20);
    auto photo = Image::fromData({reinterpret_cast<const char*>(jpeg.data()), jpeg.size()});
    ASSERT_NE(photo, nullptr);
    EXPECT_EQ(photo->size(), (Size{8, 4}));
    EXPECT_NEAR(photo->pixelAt(3, 1).r * 255, 20, 3);
    EXPECT_NEAR(photo->pixelAt(3, 1).b * 255, 200, 3);

    const auto path = (folder / "plate.png").string();
    ASSERT_TRUE(Image::filled({3, 2}, Color::rgb255(36, 38, 51, 0.5), 1)->writePNG(path));
    std::ifstream file(path, std::ios::binary);
    const std::string png((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    auto plate = Image::fromData(png);
    ASSERT_NE(plate, nullptr);
    EXPECT_EQ(plate->size(), (Size{3, 2}));
    EXPECT_NEAR(plate->pixelAt(1, 1).a, 0.5, 0.01);

    EXPECT_EQ(Image::fromData(""), nullptr);
    EXPECT_EQ(Image::fromData("not a picture"), nullptr);
    EXPECT_EQ(Image::fromData(png.substr(0, png.size() / 2)), nullptr);
}

TEST_F(ImageTest, UnreadableFilesGiveNoImage) {
    auto path = (folder / "broken.png").string();
    std::ofstream(path) << "not a picture";
    EXPECT_EQ(Image::fromFile(path), nullptr);
    EXPECT_EQ(Image::fromFile((folder / "missing.png").string()), nullptr);
    EXPECT_EQ(Image::fromPixels(2, 2, std::vector<uint8_t>(3)), nullptr);
}

// A cover from the service is a file from outside: what its header claims sets the memory a
// decode takes, so claims over the limits give no image and take no memory.
TEST_F(ImageTest, HostileImageFilesAreRefusedBeforeDecoding) {
    std::vector<unsigned char> oversized = jpegBytes(8, 8, 1, 2, 3);
    oversized.resize((32 << 20) + 1);
    struct Case {
        const char* name;
        std::vector<unsigned char> bytes;
        const char* logLine;
    };
    const Case cases[] = {
        // 632 bytes asking for 17 GB: the process used to die of it.
        {"JPEG claiming 65500x65500", jpegClaiming(65500, 65500), "Image refused: 65500x65500 pixels is over the limit"},
        {"JPEG claiming 8193 wide", jpegClaiming(8193, 8), "Image refused: 8193x8 pixels is over the limit"},
        {"JPEG claiming 8192x4097", jpegClaiming(8192, 4097), "Image refused: 8192x4097 pixels is over the limit"},
        {"PNG claiming 100000x100000", pngClaiming(100000, 100000),
         "Image refused: 100000x100000 pixels is over the limit"},
        {"PNG claiming 8193 high", pngClaiming(1, 8193), "Image refused: 1x8193 pixels is over the limit"},
        {"file of 32 MiB and a byte", oversized, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto path = writeFile("hostile.img", c.bytes);
        base::Log::startCapture();
        EXPECT_EQ(Image::fromFile(path), nullptr);
        EXPECT_EQ(Image::fromData({reinterpret_cast<const char*>(c.bytes.data()), c.bytes.size()}), nullptr);
        auto lines = base::Log::stopCapture();
        ASSERT_EQ(lines.size(), 2u);
        if (c.logLine) {
            EXPECT_EQ(lines[0], c.logLine);
            EXPECT_EQ(lines[1], c.logLine);
        } else {
            EXPECT_EQ(lines[0], "Image refused: " + path + " has 33554433 bytes, over the limit");
            EXPECT_EQ(lines[1], "Image refused: 33554433 bytes, over the limit");
        }
    }
    // A fuzzer's find: 96 bytes of JPEG within the limits whose data ends at once. Decoding the
    // 12 million missing pixels from nothing took seconds; a file that ends early gives no image.
    std::ifstream truncated(ZORVIK_SOURCE_DIR "/fuzz/corpus/image/truncated-2056x6043.jpg", std::ios::binary);
    std::vector<unsigned char> truncatedBytes((std::istreambuf_iterator<char>(truncated)), std::istreambuf_iterator<char>());
    ASSERT_EQ(truncatedBytes.size(), 96u);
    EXPECT_EQ(Image::fromFile(writeFile("truncated.jpg", truncatedBytes)), nullptr);
    auto cut = jpegBytes(64, 64, 40, 50, 60);
    cut.resize(cut.size() / 2);
    EXPECT_EQ(Image::fromFile(writeFile("cut.jpg", cut)), nullptr);

    // The largest picture allowed still decodes.
    auto widest = Image::fromFile(writeFile("widest.jpg", jpegBytes(8192, 16, 40, 50, 60)));
    ASSERT_NE(widest, nullptr);
    EXPECT_EQ(widest->pixelWidth(), 8192);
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
