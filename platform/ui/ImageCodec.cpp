#include "ImageCodec.h"

#include <png.h>
#include <turbojpeg.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <memory>
#include <string>

#include "platform/base/Log.h"

namespace ui::detail {
namespace {

struct FileCloser {
    void operator()(FILE* file) const { std::fclose(file); }
};
using File = std::unique_ptr<FILE, FileCloser>;

uint8_t premultiply(uint8_t value, uint8_t alpha) { return static_cast<uint8_t>((value * alpha + 127) / 255); }

// RGBA rows to premultiplied BGRA.
void toPremultipliedBGRA(std::vector<uint8_t>& pixels) {
    for (size_t i = 0; i + 3 < pixels.size(); i += 4) {
        uint8_t r = pixels[i], g = pixels[i + 1], b = pixels[i + 2], a = pixels[i + 3];
        pixels[i] = premultiply(b, a);
        pixels[i + 1] = premultiply(g, a);
        pixels[i + 2] = premultiply(r, a);
    }
}

// Checked before the pixels are allocated: the header alone sets how much memory a decode takes.
bool withinLimits(int64_t width, int64_t height) {
    if (width <= kMaxImageSide && height <= kMaxImageSide && width * height <= kMaxImagePixels) return true;
    base::Log::log("Image refused: " + std::to_string(width) + "x" + std::to_string(height) +
                   " pixels is over the limit");
    return false;
}

// The whole step by which the picture can shrink and still cover the box; 1 without a box.
int reductionToCover(int width, int height, PixelBox shownAt) {
    if (shownAt.width <= 0 || shownAt.height <= 0) return 1;
    return std::max(1, std::min(width / shownAt.width, height / shownAt.height));
}

// Each pixel the mean of a step x step square; premultiplied colours average correctly.
void reduce(DecodedImage& image, int step) {
    if (step <= 1) return;
    const int width = image.width / step, height = image.height / step;
    std::vector<uint8_t> reduced(static_cast<size_t>(width) * height * 4);
    const int area = step * step;
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            for (int channel = 0; channel < 4; ++channel) {
                int sum = 0;
                for (int dy = 0; dy < step; ++dy) {
                    const uint8_t* row = &image.pixels[(static_cast<size_t>(y * step + dy) * image.width + x * step) * 4];
                    for (int dx = 0; dx < step; ++dx) sum += row[dx * 4 + channel];
                }
                reduced[(static_cast<size_t>(y) * width + x) * 4 + channel] = static_cast<uint8_t>((sum + area / 2) / area);
            }
        }
    }
    image.width = width;
    image.height = height;
    image.pixels = std::move(reduced);
}

// libpng inflates, unfilters and converts every byte of the file's own samples, then writes the
// picture as RGBA before it can be reduced: the work is both, a pixel at a time.
bool withinPngBudget(const png_image& image) {
    const int64_t bytesPerSample = (image.format & PNG_FORMAT_FLAG_LINEAR) ? 2 : 1;
    const int64_t samples = PNG_IMAGE_SAMPLE_CHANNELS(image.format) * bytesPerSample;
    const int64_t work = int64_t{image.width} * image.height * (samples + 4);
    if (work <= kMaxPngDecodeWork) return true;
    base::Log::log("Image refused: " + std::to_string(image.width) + "x" + std::to_string(image.height) + " pixels of " +
                   std::to_string(samples * 8) + " bits is over the decoding budget");
    return false;
}

DecodedImage readPNG(std::span<const unsigned char> bytes, PixelBox shownAt) {
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_memory(&image, bytes.data(), bytes.size())) return {};
    if (!withinLimits(image.width, image.height) || !withinPngBudget(image)) {
        png_image_free(&image);
        return {};
    }
    image.format = PNG_FORMAT_RGBA;
    DecodedImage decoded;
    decoded.pixels.resize(PNG_IMAGE_SIZE(image));
    if (!png_image_finish_read(&image, nullptr, decoded.pixels.data(), 0, nullptr)) {
        png_image_free(&image);
        return {};
    }
    decoded.width = decoded.fullWidth = static_cast<int>(image.width);
    decoded.height = decoded.fullHeight = static_cast<int>(image.height);
    toPremultipliedBGRA(decoded.pixels);
    reduce(decoded, reductionToCover(decoded.width, decoded.height, shownAt));
    return decoded;
}

bool isRestart(uint8_t marker) { return marker >= 0xD0 && marker <= 0xD7; }

// A component of the frame and how finely it is sampled.
struct JpegComponent {
    uint8_t id = 0;
    int horizontal = 1;
    int vertical = 1;
};

// What decoding a JPEG costs beyond its size: its scans (the components each walks) and how its
// frame is coded.
struct JpegCoding {
    int64_t scans = 0;
    bool progressive = false;
    bool arithmetic = false;
    std::vector<JpegComponent> components;
    std::vector<std::vector<uint8_t>> scanComponents;
};

// Start-of-scan markers, found by walking the segments and skipping each scan's coded data up to
// the next marker (a coded 0xFF is followed by 0, a restart marker stays inside the scan); the
// start-of-frame marker says progressive or not and Huffman or arithmetic coding.
JpegCoding readCoding(std::span<const unsigned char> bytes) {
    JpegCoding coding;
    size_t at = 2;  // past the start of image
    while (at + 1 < bytes.size()) {
        const uint8_t marker = bytes[at + 1];
        if (bytes[at] != 0xFF || marker == 0xFF) {
            ++at;  // fill bytes, or garbage libjpeg skips too
            continue;
        }
        at += 2;
        if (marker == 0xD9) break;  // end of image
        if (marker == 0x01 || isRestart(marker) || at + 1 >= bytes.size()) continue;
        const size_t segment = at;  // its length, then its fields
        at += static_cast<size_t>(bytes[at]) << 8 | bytes[at + 1];
        const auto field = [&](size_t offset) -> int { return segment + offset < std::min(at, bytes.size()) ? bytes[segment + offset] : -1; };
        // Start of frame: 0xC0 to 0xCF but for 0xC4 (Huffman tables), 0xC8 (reserved) and 0xCC
        // (arithmetic conditioning); from 0xC9 on, arithmetic; 0xC2, 0xC6, 0xCA and 0xCE progressive.
        if (marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC) {
            coding.arithmetic = coding.arithmetic || marker >= 0xC9;
            coding.progressive = coding.progressive || (marker & 0x03) == 0x02;
            coding.components.clear();
            for (int i = 0; i < field(7) && field(9 + 3 * i) >= 0; ++i) {
                const int sampling = field(9 + 3 * i);
                coding.components.push_back(
                    {static_cast<uint8_t>(field(8 + 3 * i)), std::max(1, sampling >> 4), std::max(1, sampling & 0x0F)});
            }
        }
        if (marker != 0xDA) continue;
        ++coding.scans;
        std::vector<uint8_t> walked;
        for (int i = 0; i < field(2) && field(3 + 2 * i) >= 0; ++i) walked.push_back(static_cast<uint8_t>(field(3 + 2 * i)));
        coding.scanComponents.push_back(std::move(walked));
        while (at + 1 < bytes.size() && !(bytes[at] == 0xFF && bytes[at + 1] != 0 && !isRestart(bytes[at + 1]))) ++at;
    }
    return coding;
}

// 8x8 blocks of all components together, in halves (4:2:0 has one and a half times the
// luminance's blocks).
int64_t componentHalfBlocks(int width, int height, int subsampling) {
    const int64_t blocks = (int64_t{width} + 7) / 8 * ((int64_t{height} + 7) / 8);
    switch (subsampling) {
        case TJSAMP_GRAY: return 2 * blocks;
        case TJSAMP_444: return 6 * blocks;
        case TJSAMP_422:
        case TJSAMP_440: return 4 * blocks;
        default: return 3 * blocks;  // 4:2:0, 4:1:1
    }
}

// The 8x8 blocks of one component: the picture's size at the component's sampling, in blocks.
int64_t componentBlocks(int width, int height, const JpegComponent& component, int widest, int tallest) {
    const int64_t columns = (int64_t{width} * component.horizontal + widest - 1) / widest;
    const int64_t rows = (int64_t{height} * component.vertical + tallest - 1) / tallest;
    return (columns + 7) / 8 * ((rows + 7) / 8);
}

// The work of decoding: each scan walks every block of each component it carries, whatever size
// the picture is decoded at (a scan naming no known component is counted as walking the largest).
int64_t scanWork(const JpegCoding& coding, int width, int height) {
    int widest = 1;
    int tallest = 1;
    for (const auto& component : coding.components) {
        widest = std::max(widest, component.horizontal);
        tallest = std::max(tallest, component.vertical);
    }
    const JpegComponent full{0, widest, tallest};
    int64_t work = 0;
    for (const auto& walked : coding.scanComponents) {
        for (uint8_t id : walked) {
            auto found = std::find_if(coding.components.begin(), coding.components.end(),
                                      [id](const JpegComponent& component) { return component.id == id; });
            work += componentBlocks(width, height, found == coding.components.end() ? full : *found, widest, tallest);
        }
    }
    return work * (coding.arithmetic ? kArithmeticBlockWork : 1);
}

// A progressive picture is decoded from coefficients of the whole picture, held in memory until
// its last scan.
bool withinDecodingBudget(std::span<const unsigned char> bytes, int width, int height, int subsampling,
                          int colorspace) {
    const auto coding = readCoding(bytes);
    const int64_t work = scanWork(coding, width, height);
    const int64_t halfBlocks = componentHalfBlocks(width, height, subsampling) * (colorspace >= TJCS_CMYK ? 4 : 3) / 3;
    const int64_t coefficientBytes = coding.progressive ? halfBlocks * 64 : 0;  // 64 two-byte values a block
    if (work <= kMaxScanBlocks && coefficientBytes <= kMaxCoefficientBytes) return true;
    base::Log::log("Image refused: " + std::to_string(coding.scans) + (coding.arithmetic ? " arithmetic" : "") +
                   " scans of " + std::to_string(width) + "x" + std::to_string(height) +
                   " pixels is over the decoding budget");
    return false;
}

// The smallest of libjpeg's scaled sizes (1/8 to 1) that still covers the box.
PixelBox jpegSizeToCover(int width, int height, PixelBox shownAt) {
    PixelBox best{width, height};
    if (shownAt.width <= 0 || shownAt.height <= 0) return best;
    int count = 0;
    const tjscalingfactor* factors = tjGetScalingFactors(&count);
    for (int i = 0; factors && i < count; ++i) {
        const auto factor = factors[i];
        if (factor.num > factor.denom) continue;
        const int scaledWidth = TJSCALED(width, factor), scaledHeight = TJSCALED(height, factor);
        if (scaledWidth >= shownAt.width && scaledHeight >= shownAt.height && scaledWidth < best.width) {
            best = {scaledWidth, scaledHeight};
        }
    }
    return best;
}

DecodedImage readJPEG(std::span<const unsigned char> bytes, PixelBox shownAt) {
    tjhandle handle = tjInitDecompress();
    if (!handle) return {};
    int width = 0, height = 0, subsampling = 0, colorspace = 0;
    DecodedImage decoded;
    if (tjDecompressHeader3(handle, bytes.data(), bytes.size(), &width, &height, &subsampling, &colorspace) == 0 &&
        width > 0 && height > 0 && withinLimits(width, height) &&
        withinDecodingBudget(bytes, width, height, subsampling, colorspace)) {
        const auto size = jpegSizeToCover(width, height, shownAt);
        decoded.pixels.resize(static_cast<size_t>(size.width) * size.height * 4);
        // A file that ends early is refused at once: libjpeg would decode every missing block
        // from nothing, and 96 bytes claiming 12 million pixels took seconds of the main thread.
        if (tjDecompress2(handle, bytes.data(), bytes.size(), decoded.pixels.data(), size.width, 0, size.height,
                          TJPF_BGRA, TJFLAG_ACCURATEDCT | TJFLAG_STOPONWARNING | TJFLAG_LIMITSCANS) == 0) {
            decoded.width = size.width;
            decoded.height = size.height;
            decoded.fullWidth = width;
            decoded.fullHeight = height;
        }
    }
    tjDestroy(handle);
    if (!decoded.ok()) return {};
    return decoded;
}

}  // namespace

DecodedImage readImageFile(const std::string& path) {
    std::ifstream file(path, std::ios::binary | std::ios::ate);
    if (!file) return {};
    auto size = static_cast<std::streamoff>(file.tellg());
    if (size < 0) return {};
    if (static_cast<size_t>(size) > kMaxImageFileBytes) {
        base::Log::log("Image refused: " + path + " has " + std::to_string(size) + " bytes, over the limit");
        return {};
    }
    file.seekg(0);
    std::vector<unsigned char> bytes(static_cast<size_t>(size));
    if (!file.read(reinterpret_cast<char*>(bytes.data()), size)) return {};
    return decodeImage(bytes);
}

DecodedImage decodeImage(std::span<const unsigned char> bytes, PixelBox shownAt) {
    if (bytes.size() > kMaxImageFileBytes) {
        base::Log::log("Image refused: " + std::to_string(bytes.size()) + " bytes, over the limit");
        return {};
    }
    static const unsigned char kPngSignature[] = {0x89, 'P', 'N', 'G'};
    if (bytes.size() >= 4 && std::equal(kPngSignature, kPngSignature + 4, bytes.begin())) return readPNG(bytes, shownAt);
    if (bytes.size() >= 3 && bytes[0] == 0xFF && bytes[1] == 0xD8 && bytes[2] == 0xFF) return readJPEG(bytes, shownAt);
    return {};
}

bool writePNGFile(const std::string& path, int width, int height, const uint8_t* pixels, int stride) {
    // Back to straight RGBA, as PNG stores it.
    std::vector<uint8_t> rgba(static_cast<size_t>(width) * height * 4);
    for (int y = 0; y < height; ++y) {
        const uint8_t* row = pixels + static_cast<size_t>(y) * stride;
        for (int x = 0; x < width; ++x) {
            const uint8_t* in = row + x * 4;
            uint8_t* out = &rgba[(static_cast<size_t>(y) * width + x) * 4];
            uint8_t a = in[3];
            auto unpremultiply = [a](uint8_t value) {
                return a == 0 ? uint8_t(0) : static_cast<uint8_t>(std::min(255, (value * 255 + a / 2) / a));
            };
            out[0] = unpremultiply(in[2]);
            out[1] = unpremultiply(in[1]);
            out[2] = unpremultiply(in[0]);
            out[3] = a;
        }
    }
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    image.width = static_cast<png_uint_32>(width);
    image.height = static_cast<png_uint_32>(height);
    image.format = PNG_FORMAT_RGBA;
    File file(std::fopen(path.c_str(), "wb"));
    if (!file) return false;
    bool written = png_image_write_to_stdio(&image, file.get(), 0, rgba.data(), 0, nullptr) != 0;
    png_image_free(&image);
    return written && std::fflush(file.get()) == 0;
}

}  // namespace ui::detail
