#include <gtest/gtest.h>

// jpeglib.h needs FILE and size_t declared before it.
#include <cstdio>
#include <jpeglib.h>
#include <turbojpeg.h>
#include <unistd.h>
#include <zlib.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "platform/base/Log.h"
#include "platform/ui/Image.h"
#include "tests/support/ThreadCpuTime.h"
#include "tests/support/ManualClockTest.h"

namespace ui {
namespace {

class ImageTest : public RealClockTest {
protected:
    void SetUp() override {
        folder = std::filesystem::path(::testing::TempDir()) / ("ui-images-" + std::to_string(getpid()));
        std::filesystem::create_directories(folder);
    }
    void TearDown() override {
        RealClockTest::TearDown();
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
        return claimingSize(jpegBytes(8, 8, 10, 20, 30), width, height);
    }

    // A PNG of one row's worth of data whose header claims any size, its checksums made to match.
    static std::vector<unsigned char> pngClaiming(uint32_t width, uint32_t height, unsigned char bitDepth = 8) {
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
        header.insert(header.end(), {bitDepth, 6, 0, 0, 0});  // RGBA
        appendChunk("IHDR", header);
        std::vector<unsigned char> row(5, 0x7F), packed(64);
        uLongf packedSize = packed.size();
        compress(packed.data(), &packedSize, row.data(), row.size());
        packed.resize(packedSize);
        appendChunk("IDAT", packed);
        appendChunk("IEND", {});
        return bytes;
    }

    // A progressive JPEG of `scans` scans: the DC scan, then one coefficient at a time, its bits
    // sent in successive approximation, from the last component on. Colour pictures are a
    // gradient (4:2:0, or 4:4:4 when `full`); `components` 1 makes a grey one; `arithmetic` codes it
    // so instead of Huffman.
    static std::vector<unsigned char> progressiveJpeg(int width, int height, int components, int scans,
                                                      bool arithmetic = false, bool full = false) {
        std::vector<jpeg_scan_info> script;
        jpeg_scan_info dc{};
        dc.comps_in_scan = components;
        for (int c = 0; c < components; ++c) dc.component_index[c] = c;
        script.push_back(dc);
        for (int c = components - 1; c >= 0; --c) {
            for (int k = 1; k <= 63; ++k) {
                for (int bit = 10; bit >= 0 && static_cast<int>(script.size()) < scans; --bit) {
                    script.push_back({1, {c}, k, k, bit == 10 ? 0 : bit + 1, bit});
                }
            }
        }
        return encodedJpeg(width, height, components, arithmetic, full, script);
    }

    // A baseline colour JPEG at 4:4:4: one scan carrying every coefficient of its three components.
    static std::vector<unsigned char> baselineJpeg(int width, int height, bool arithmetic) {
        return encodedJpeg(width, height, 3, arithmetic, true, {});
    }

    // The gradient encoded by libjpeg, in the scans of the script (none: one sequential scan).
    static std::vector<unsigned char> encodedJpeg(int width, int height, int components, bool arithmetic, bool full,
                                                  const std::vector<jpeg_scan_info>& script) {
        jpeg_compress_struct encoder{};
        jpeg_error_mgr errors{};
        encoder.err = jpeg_std_error(&errors);
        jpeg_create_compress(&encoder);
        unsigned char* bytes = nullptr;
        unsigned long size = 0;
        jpeg_mem_dest(&encoder, &bytes, &size);
        encoder.image_width = static_cast<JDIMENSION>(width);
        encoder.image_height = static_cast<JDIMENSION>(height);
        encoder.input_components = components;
        encoder.in_color_space = components == 1 ? JCS_GRAYSCALE : JCS_RGB;
        jpeg_set_defaults(&encoder);
        encoder.arith_code = arithmetic ? TRUE : FALSE;
        if (full) {
            for (int c = 0; c < components; ++c) encoder.comp_info[c].h_samp_factor = encoder.comp_info[c].v_samp_factor = 1;
        }
        if (!script.empty()) {
            encoder.scan_info = script.data();
            encoder.num_scans = static_cast<int>(script.size());
        }
        jpeg_start_compress(&encoder, TRUE);
        std::vector<unsigned char> row(static_cast<size_t>(width) * components);
        while (encoder.next_scanline < encoder.image_height) {
            for (size_t i = 0; i < row.size(); ++i) row[i] = static_cast<unsigned char>((i + encoder.next_scanline) / 64);
            JSAMPROW rows[] = {row.data()};
            jpeg_write_scanlines(&encoder, rows, 1);
        }
        jpeg_finish_compress(&encoder);
        jpeg_destroy_compress(&encoder);
        std::vector<unsigned char> encoded(bytes, bytes + size);
        std::free(bytes);
        return encoded;
    }

    // The same bytes with the frame header (any start-of-frame marker) claiming another size.
    static std::vector<unsigned char> claimingSize(std::vector<unsigned char> bytes, int width, int height) {
        for (size_t i = 2; i + 8 < bytes.size(); ++i) {
            const unsigned char marker = bytes[i + 1];
            if (bytes[i] != 0xFF || marker < 0xC0 || marker > 0xCF || marker == 0xC4 || marker == 0xC8 || marker == 0xCC) continue;
            bytes[i + 5] = static_cast<unsigned char>(height >> 8);
            bytes[i + 6] = static_cast<unsigned char>(height);
            bytes[i + 7] = static_cast<unsigned char>(width >> 8);
            bytes[i + 8] = static_cast<unsigned char>(width);
            break;
        }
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

// Every scan of a progressive JPEG walks the whole picture: 883 scans of 8192x4096 held the main
// thread 10 s. Scans times blocks over the budget are refused before decoding, as are more scans
// than libjpeg's own limit of 500; an ordinary progressive picture still decodes.
TEST_F(ImageTest, ProgressiveJpegsOverTheDecodingBudgetAreRefusedAtOnce) {
    struct Case {
        const char* name;
        std::vector<unsigned char> bytes;
        bool decoded;
        const char* logLine;  // or nullptr
    };
    const Case cases[] = {
        {"883 scans", progressiveJpeg(512, 256, 3, 883), false, nullptr},
        {"500 scans of 2048x1024", progressiveJpeg(2048, 1024, 1, 500), false,
         "Image refused: 500 scans of 2048x1024 pixels is over the decoding budget"},
        {"77 scans of 2048x1024", progressiveJpeg(2048, 1024, 1, 77), false,
         "Image refused: 77 scans of 2048x1024 pixels is over the decoding budget"},
        {"76 scans of 2048x1024", progressiveJpeg(2048, 1024, 1, 76), true, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        base::Log::startCapture();
        const double start = test::threadCpuSeconds();
        auto image = Image::fromData({reinterpret_cast<const char*>(c.bytes.data()), c.bytes.size()});
        const double elapsed = test::threadCpuSeconds() - start;
        auto lines = base::Log::stopCapture();
        EXPECT_EQ(image != nullptr, c.decoded);
        if (!c.decoded) {
            EXPECT_LT(elapsed, 0.5 * test::kSanitizerSlowdown);
        }
        if (c.logLine) {
            EXPECT_EQ(lines, std::vector<std::string>{c.logLine});
        }
    }
}

// Covers within every size limit still held the main thread near two seconds each and took 260 MB:
// 534 bytes of arithmetic-coded progressive 8192x4096 at 4:4:4 (all its coefficients held until the
// last scan), and an 8192x4096 PNG of 16 bits a sample. Arithmetic blocks weigh twelve Huffman ones
// (an arithmetic baseline 8192x4096 picture took 3.4 s); what stays within the budget still decodes.
TEST_F(ImageTest, CoversOverTheWorkOrMemoryBudgetOfTheirCodingAreRefusedAtOnce) {
    struct Case {
        const char* name;
        std::vector<unsigned char> bytes;
        const char* logLine;  // nullptr: decoded
    };
    const Case cases[] = {
        {"arithmetic progressive 8192x4096 at 4:4:4", claimingSize(progressiveJpeg(64, 32, 3, 4, true, true), 8192, 4096),
         "Image refused: 4 arithmetic scans of 8192x4096 pixels is over the decoding budget"},
        {"Huffman progressive 8192x4096 at 4:4:4", claimingSize(progressiveJpeg(64, 32, 3, 4, false, true), 8192, 4096),
         "Image refused: 4 scans of 8192x4096 pixels is over the decoding budget"},
        {"7 arithmetic scans of 2048x1024", progressiveJpeg(2048, 1024, 1, 7, true),
         "Image refused: 7 arithmetic scans of 2048x1024 pixels is over the decoding budget"},
        {"6 arithmetic scans of 2048x1024", progressiveJpeg(2048, 1024, 1, 6, true), nullptr},
        {"arithmetic baseline 4096x2048 at 4:4:4", claimingSize(baselineJpeg(64, 32, true), 4096, 2048),
         "Image refused: 1 arithmetic scans of 4096x2048 pixels is over the decoding budget"},
        {"arithmetic progressive 1280x720 at 4:4:4", progressiveJpeg(1280, 720, 3, 10, true, true), nullptr},
        {"PNG 8192x4096 of 16 bits", pngClaiming(8192, 4096, 16),
         "Image refused: 8192x4096 pixels of 64 bits is over the decoding budget"},
        {"PNG 2048x2049 of 8 bits", pngClaiming(2048, 2049, 8),
         "Image refused: 2048x2049 pixels of 32 bits is over the decoding budget"},
        {"PNG 4096x1024 of 16 bits", pngClaiming(4096, 1024, 16),
         "Image refused: 4096x1024 pixels of 64 bits is over the decoding budget"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        base::Log::startCapture();
        const double start = test::threadCpuSeconds();
        auto image = Image::fromData({reinterpret_cast<const char*>(c.bytes.data()), c.bytes.size()});
        const double elapsed = test::threadCpuSeconds() - start;
        auto lines = base::Log::stopCapture();
        EXPECT_LT(elapsed, 0.5 * test::kSanitizerSlowdown);
        if (c.logLine) {
            EXPECT_EQ(image, nullptr);
            EXPECT_EQ(lines, std::vector<std::string>{c.logLine});
        } else {
            EXPECT_NE(image, nullptr);
            EXPECT_TRUE(lines.empty());
        }
    }
}

// A cover is shown a few hundred points wide: an 8192x4096 picture is decoded scaled down to the
// smallest size that still covers its view on the screen, and keeps its own size in points.
TEST_F(ImageTest, PicturesShownSmallKeepOnlyThePixelsTheyAreShownWith) {
    const auto wide = jpegBytes(8192, 4096, 200, 100, 20);
    // 350 x 200 points at scale 3: 1050 x 600 pixels, covered by a quarter (1/8 is 1024 wide).
    auto cover = Image::fromData({reinterpret_cast<const char*>(wide.data()), wide.size()}, {350, 200});
    ASSERT_NE(cover, nullptr);
    EXPECT_EQ(cover->pixelWidth(), 2048);
    EXPECT_EQ(cover->pixelHeight(), 1024);
    EXPECT_EQ(cover->pixels().size(), 2048u * 1024 * 4);
    EXPECT_EQ(cover->size(), (Size{8192, 4096}));
    EXPECT_NEAR(cover->pixelAt(1000, 500).b * 255, 200, 3);
    EXPECT_NEAR(cover->pixelAt(1000, 500).r * 255, 20, 3);

    // A PNG shrinks by whole steps: 1200 x 600 pixels shown at 100 x 50 points, a quarter.
    const auto path = (folder / "plate.png").string();
    ASSERT_TRUE(Image::filled({1200, 600}, Color::rgb255(36, 38, 51, 0.5), 1)->writePNG(path));
    std::ifstream file(path, std::ios::binary);
    const std::string png((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    auto plate = Image::fromData(png, {100, 50});
    ASSERT_NE(plate, nullptr);
    EXPECT_EQ(plate->pixelWidth(), 300);
    EXPECT_EQ(plate->pixelHeight(), 150);
    EXPECT_EQ(plate->size(), (Size{1200, 600}));
    EXPECT_NEAR(plate->pixelAt(150, 75).a, 0.5, 0.01);
    EXPECT_NEAR(plate->pixelAt(150, 75).b * 255, 51, 2);

    // Shown larger than it is, a picture keeps its pixels.
    auto small = Image::fromData({reinterpret_cast<const char*>(wide.data()), wide.size()}, {4000, 2000});
    ASSERT_NE(small, nullptr);
    EXPECT_EQ(small->pixelWidth(), 8192);
}

TEST_F(ImageTest, NamedImagesComeFromTheSearchFolders) {
    EXPECT_EQ(Image::named("room_picture"), nullptr);
    ASSERT_TRUE(Image::filled({2, 2}, Color::white(), 3)->writePNG((folder / "room_picture@3x.png").string()));
    Image::addSearchDirectory(folder.string());
    auto icon = Image::named("room_picture");
    ASSERT_NE(icon, nullptr);
    EXPECT_EQ(icon->scale(), 3);
    EXPECT_EQ(icon->name(), "room_picture");
    auto drawnInTint = icon->withRenderingMode(ImageRenderingMode::alwaysTemplate);
    EXPECT_TRUE(drawnInTint->isTemplate());
    EXPECT_FALSE(icon->isTemplate());
}

}  // namespace
}  // namespace ui
