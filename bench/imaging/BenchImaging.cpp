// Times XQImage::resize(to:) and XQImage::convolve(kernel:) on one 4000 × 3000 premultiplied RGBA
// picture beside OpenCV (cv::resize INTER_AREA, cv::filter2D) and libvips (vips_resize,
// vips_conv) on the same bytes, with one thread and with each library's default threads. Prints
// Markdown tables: median of the runs, ratio to the faster peer, and our largest difference
// from each peer's output. Every call makes a new output picture, as each XQImage operation
// returns a new image; OpenCV also runs a second time writing into one output reused from call to
// call, its fastest use. The quarter turn and straightening (beside cv::rotate and
// cv::warpAffine) are timed both ways on both sides: through the XQImage call, and through its
// worker writing into one output picture reused from call to call.
//
// The tools of one operation take turns within every run (each run starts with the next tool),
// so that a change of the machine's load hits them alike; a ratio is taken run by run, within one
// turn, and printed as its median with the smallest and largest of the runs.
#include "XQImage.h"
#include "XQImageFilters.h"
#include "XQImageRotation.h"

#include <QThreadPool>
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <functional>
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>
#include <random>
#include <string>
#include <vector>
#include <vips/vips.h>

namespace {

constexpr int kWidth = 4000, kHeight = 3000, kOutWidth = 1000, kOutHeight = 750;
const std::vector<int16_t> kKernel{-1, -1, -1, -1, 11, -1, -1, -1, -1}; // sums to 3: unit gain

// Photo-like: smooth colour fields, hard edges, noise, and an alpha that falls off toward the
// corners; premultiplied RGBA8888.
QImage makePicture() {
    QImage image(kWidth, kHeight, QImage::Format_RGBA8888_Premultiplied);
    std::mt19937 random(7);
    std::normal_distribution<double> noise(0, 12);
    for (int y = 0; y < kHeight; ++y) {
        uchar* p = image.scanLine(y);
        for (int x = 0; x < kWidth; ++x, p += 4) {
            const double u = x / double(kWidth), v = y / double(kHeight);
            double rgb[3] = {128 + 100 * std::sin(6 * u + 2 * v), 128 + 90 * std::cos(4 * v - 3 * u),
                             128 + 80 * std::sin(9 * u * v)};
            if ((x / 250 + y / 250) % 5 == 0)
                rgb[0] = 240, rgb[1] = 240, rgb[2] = 230;
            const double dx = u - 0.5, dy = v - 0.5;
            const int alpha = std::clamp(int(255 * (1.3 - 2 * std::sqrt(dx * dx + dy * dy))), 0, 255);
            for (int c = 0; c < 3; ++c) {
                const int value = std::clamp(int(rgb[c] + noise(random)), 0, 255);
                p[c] = uchar((value * alpha + 127) / 255);
            }
            p[3] = uchar(alpha);
        }
    }
    return image;
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// Milliseconds of each tool's runs: one warm-up of each, then `runs` turns in which every tool
// runs once, each turn starting one tool further on.
std::vector<std::vector<double>> timeTurns(int runs, const std::vector<std::function<void()>>& tools) {
    for (const auto& work : tools)
        work();
    std::vector<std::vector<double>> times(tools.size());
    for (int i = 0; i < runs; ++i)
        for (size_t k = 0; k < tools.size(); ++k) {
            const size_t t = (size_t(i) + k) % tools.size();
            const auto start = std::chrono::steady_clock::now();
            tools[t]();
            times[t].push_back(
                std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
        }
    return times;
}

// The ratio a / b run by run: "median (smallest–largest)".
std::string ratioText(const std::vector<double>& a, const std::vector<double>& b) {
    std::vector<double> ratios;
    for (size_t i = 0; i < a.size() && i < b.size(); ++i)
        ratios.push_back(a[i] / b[i]);
    const auto [low, high] = std::minmax_element(ratios.begin(), ratios.end());
    char text[64];
    std::snprintf(text, sizeof text, "%.2f (%.2f–%.2f)", median(ratios), *low, *high);
    return text;
}

// The largest difference over the first `channels` bytes of each pixel of two RGBA buffers.
int largestDifference(const std::vector<uchar>& a, const std::vector<uchar>& b, int channels) {
    if (a.size() != b.size())
        return -1;
    int worst = 0;
    for (size_t i = 0; i < a.size(); ++i)
        if (int(i % 4) < channels)
            worst = std::max(worst, std::abs(int(a[i]) - int(b[i])));
    return worst;
}

std::vector<uchar> bytesOf(const QImage& image) {
    const QImage rgba = image.convertToFormat(QImage::Format_RGBA8888_Premultiplied);
    std::vector<uchar> bytes;
    bytes.reserve(size_t(rgba.width()) * rgba.height() * 4);
    for (int y = 0; y < rgba.height(); ++y)
        bytes.insert(bytes.end(), rgba.constScanLine(y), rgba.constScanLine(y) + rgba.width() * 4);
    return bytes;
}

std::vector<uchar> bytesOf(const cv::Mat& mat) {
    std::vector<uchar> bytes;
    for (int y = 0; y < mat.rows; ++y)
        bytes.insert(bytes.end(), mat.ptr<uchar>(y), mat.ptr<uchar>(y) + mat.cols * 4);
    return bytes;
}

std::vector<uchar> vipsBytes(VipsImage* image) {
    size_t size = 0;
    void* memory = vips_image_write_to_memory(image, &size);
    if (!memory)
        return {};
    std::vector<uchar> bytes(static_cast<uchar*>(memory), static_cast<uchar*>(memory) + size);
    g_free(memory);
    return bytes;
}

void fail(const char* what) {
    std::fprintf(stderr, "bench_imaging: %s: %s\n", what, vips_error_buffer());
    std::exit(1);
}

// vips_resize to 1000 × 750, computed into memory.
std::vector<uchar> vipsResize(VipsImage* in) {
    VipsImage* out = nullptr;
    if (vips_resize(in, &out, double(kOutWidth) / kWidth, nullptr))
        fail("vips_resize");
    auto bytes = vipsBytes(out);
    g_object_unref(out);
    return bytes;
}

// vips_conv with the integer kernel and scale 3, zero border: the picture is framed in one pixel of
// black, convolved and cut back to its own size.
std::vector<uchar> vipsConv(VipsImage* in, VipsImage* mask) {
    VipsImage *framed = nullptr, *convolved = nullptr, *cut = nullptr;
    if (vips_embed(in, &framed, 1, 1, kWidth + 2, kHeight + 2, "extend", VIPS_EXTEND_BLACK, nullptr))
        fail("vips_embed");
    if (vips_conv(framed, &convolved, mask, "precision", VIPS_PRECISION_INTEGER, nullptr))
        fail("vips_conv");
    const int offset = (vips_image_get_width(convolved) - kWidth) / 2;
    if (vips_extract_area(convolved, &cut, offset, offset, kWidth, kHeight, nullptr))
        fail("vips_extract_area");
    auto bytes = vipsBytes(cut);
    for (VipsImage* image : {framed, convolved, cut})
        g_object_unref(image);
    return bytes;
}

struct Row {
    std::string operation, threads, tool;
    std::vector<double> ms; // each run's time
    int difference;         // our largest difference from this peer's output; -1 for ourselves
};

constexpr double kStraightenDegrees = 10;

// The inverse of straightening as an affine map from output to source pixel positions (centres at
// whole coordinates), for cv::warpAffine with WARP_INVERSE_MAP.
cv::Mat straightenMap(double degrees) {
    const double radians = degrees / 180 * M_PI;
    const double c = std::cos(radians), s = std::sin(radians);
    const double w = kWidth, h = kHeight;
    const double zoom = std::abs(c) + std::max(w / h, h / w) * std::abs(s);
    const double cx = w / 2, cy = h / 2;
    cv::Mat map(2, 3, CV_64F);
    map.at<double>(0, 0) = c / zoom;
    map.at<double>(0, 1) = -s / zoom;
    map.at<double>(0, 2) = (c * (0.5 - cx) + s * (cy - 0.5)) / zoom + cx - 0.5;
    map.at<double>(1, 0) = s / zoom;
    map.at<double>(1, 1) = c / zoom;
    map.at<double>(1, 2) = cy - 0.5 - (-s * (0.5 - cx) + c * (cy - 0.5)) / zoom;
    return map;
}

} // namespace

int main(int argc, char** argv) {
    if (VIPS_INIT(argv[0]))
        fail("vips_init");
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 7;
    const int defaultThreads = QThreadPool::globalInstance()->maxThreadCount();
    const int vipsDefault = vips_concurrency_get();

    const QImage source = makePicture();
    // Ours keeps its pixels in its own premultiplied layout, converted once here.
    const auto image = xq::XQImage::fromCGImage(source);
    const cv::Mat mat(kHeight, kWidth, CV_8UC4, const_cast<uchar*>(source.constBits()),
                      size_t(source.bytesPerLine()));
    VipsImage* vin = vips_image_new_from_memory(source.constBits(), size_t(source.sizeInBytes()), kWidth,
                                                kHeight, 4, VIPS_FORMAT_UCHAR);
    if (!vin)
        fail("vips_image_new_from_memory");
    vin->Type = VIPS_INTERPRETATION_sRGB;
    VipsImage* mask = vips_image_new_matrixv(3, 3, -1.0, -1.0, -1.0, -1.0, 11.0, -1.0, -1.0, -1.0, -1.0);
    vips_image_set_double(mask, "scale", 3.0);
    vips_image_set_double(mask, "offset", 0.0);
    cv::Mat cvKernel(3, 3, CV_32F);
    for (int i = 0; i < 9; ++i)
        cvKernel.at<float>(i / 3, i % 3) = float(kKernel[size_t(i)]) / 3.0f;

    std::vector<Row> rows;
    for (const bool single : {true, false}) {
        const std::string threads = single ? "1" : "default";
        QThreadPool::globalInstance()->setMaxThreadCount(single ? 1 : defaultThreads);
        cv::setNumThreads(single ? 1 : -1);
        vips_concurrency_set(single ? 1 : vipsDefault);
        vips_cache_set_max(0); // every run computes afresh

        // Resize.
        xq::XQImage::Ptr resized;
        cv::Mat cvOut, reused;
        std::vector<uchar> vipsOut;
        auto times = timeTurns(
            runs, {[&] { resized = image->resize(xq::CGSize(kOutWidth, kOutHeight)); },
                   [&] {
                       cv::Mat fresh;
                       cv::resize(mat, fresh, cv::Size(kOutWidth, kOutHeight), 0, 0, cv::INTER_AREA);
                       cvOut = fresh;
                   },
                   [&] { cv::resize(mat, reused, cv::Size(kOutWidth, kOutHeight), 0, 0, cv::INTER_AREA); },
                   [&] { vipsOut = vipsResize(vin); }});
        const auto ours = bytesOf(*resized->cgImage());
        rows.push_back({"resize to 1000 × 750", threads, "XQImage::resize", times[0], -1});
        rows.push_back({"resize to 1000 × 750", threads, "cv::resize INTER_AREA", times[1],
                        largestDifference(ours, bytesOf(cvOut), 4)});
        rows.push_back({"resize to 1000 × 750", threads, "cv::resize INTER_AREA, output reused", times[2],
                        largestDifference(ours, bytesOf(reused), 4)});
        rows.push_back(
            {"resize to 1000 × 750", threads, "vips_resize", times[3], largestDifference(ours, vipsOut, 4)});

        // Convolution (colour channels compared: ours is opaque by definition).
        xq::XQImage::Ptr convolved;
        times = timeTurns(
            runs,
            {[&] { convolved = image->convolve(kKernel); },
             [&] {
                 cv::Mat fresh;
                 cv::filter2D(mat, fresh, -1, cvKernel, cv::Point(-1, -1), 0, cv::BORDER_CONSTANT);
                 cvOut = fresh;
             },
             [&] { cv::filter2D(mat, reused, -1, cvKernel, cv::Point(-1, -1), 0, cv::BORDER_CONSTANT); },
             [&] { vipsOut = vipsConv(vin, mask); }});
        const auto oursC = bytesOf(*convolved->cgImage());
        rows.push_back({"3 × 3 convolution", threads, "XQImage::convolve", times[0], -1});
        rows.push_back({"3 × 3 convolution", threads, "cv::filter2D", times[1],
                        largestDifference(oursC, bytesOf(cvOut), 3)});
        rows.push_back({"3 × 3 convolution", threads, "cv::filter2D, output reused", times[2],
                        largestDifference(oursC, bytesOf(reused), 3)});
        rows.push_back(
            {"3 × 3 convolution", threads, "vips_conv", times[3], largestDifference(oursC, vipsOut, 3)});
    }

    // Quarter turns and straightening: ours and OpenCV's, each through a fresh output and through
    // one output reused.
    const cv::Mat straighten = straightenMap(kStraightenDegrees);
    const QImage rgba = source.convertToFormat(QImage::Format_RGBA8888_Premultiplied);
    std::vector<Row> turnRows;
    for (const bool single : {true, false}) {
        const std::string threads = single ? "1" : "default";
        QThreadPool::globalInstance()->setMaxThreadCount(single ? 1 : defaultThreads);
        cv::setNumThreads(single ? 1 : -1);

        const std::string turn = "quarter turn";
        xq::XQImage::Ptr turned;
        QImage turnOut(kHeight, kWidth, source.format());
        cv::Mat cvOut, reused;
        auto times = timeTurns(
            runs,
            {[&] { turned = image->rotate(xq::XQImage::RotationDirection::r90Clockwhise); },
             [&] { xq::turns::quarterTurn(source, xq::XQImage::RotationDirection::r90Clockwhise, turnOut); },
             [&] {
                 cv::Mat fresh;
                 cv::rotate(mat, fresh, cv::ROTATE_90_COUNTERCLOCKWISE);
                 cvOut = fresh;
             },
             [&] { cv::rotate(mat, reused, cv::ROTATE_90_COUNTERCLOCKWISE); }});
        const auto oursT = bytesOf(turnOut);
        turnRows.push_back({turn, threads, "XQImage::rotate(r90Clockwhise)", times[0], -1});
        turnRows.push_back({turn, threads, "its worker, output reused", times[1], -1});
        turnRows.push_back(
            {turn, threads, "cv::rotate", times[2], largestDifference(oursT, bytesOf(cvOut), 4)});
        turnRows.push_back({turn, threads, "cv::rotate, output reused", times[3],
                            largestDifference(oursT, bytesOf(reused), 4)});

        const std::string straight = "straighten by 10°";
        xq::XQImage::Ptr straightened;
        QImage straightOut(kWidth, kHeight, QImage::Format_RGBA8888_Premultiplied);
        const double radians = kStraightenDegrees / 180 * M_PI;
        const int flags = cv::INTER_LINEAR | cv::WARP_INVERSE_MAP;
        times = timeTurns(
            runs,
            {[&] { straightened = image->rotateAndZoom(kStraightenDegrees); },
             [&] { xq::turns::straighten(rgba, radians, straightOut); },
             [&] {
                 cv::Mat fresh;
                 cv::warpAffine(mat, fresh, straighten, mat.size(), flags, cv::BORDER_REPLICATE);
                 cvOut = fresh;
             },
             [&] { cv::warpAffine(mat, reused, straighten, mat.size(), flags, cv::BORDER_REPLICATE); }});
        const auto oursS = bytesOf(straightOut);
        turnRows.push_back({straight, threads, "XQImage::rotateAndZoom", times[0], -1});
        turnRows.push_back({straight, threads, "its worker, output reused", times[1], -1});
        turnRows.push_back(
            {straight, threads, "cv::warpAffine", times[2], largestDifference(oursS, bytesOf(cvOut), 4)});
        turnRows.push_back({straight, threads, "cv::warpAffine, output reused", times[3],
                            largestDifference(oursS, bytesOf(reused), 4)});
    }

    std::printf("Default threads: Qt's pool %d, OpenCV %d, libvips %d. Median of %d runs after one warm-up, "
                "the tools of an operation taking turns within each run; a ratio is the median of the "
                "runs' own ratios, with their smallest and largest in brackets.\n\n",
                defaultThreads, cv::getNumberOfCPUs(), vipsDefault, runs);
    std::printf(
        "| operation | threads | tool | median ms | × faster peer (range) | our largest difference |\n");
    std::printf("|---|---|---|---:|---:|---:|\n");
    // Four rows an operation: ours, then the peers; the peer of the smallest median is the measure.
    for (size_t i = 0; i < rows.size(); i += 4) {
        size_t faster = i + 1;
        for (size_t j = i + 2; j < i + 4; ++j)
            if (median(rows[j].ms) < median(rows[faster].ms))
                faster = j;
        for (size_t j = i; j < i + 4; ++j) {
            const Row& r = rows[j];
            const std::string difference = r.difference < 0 ? "—" : std::to_string(r.difference);
            std::printf("| %s | %s | %s | %.1f | %s | %s |\n", r.operation.c_str(), r.threads.c_str(),
                        r.tool.c_str(), median(r.ms), ratioText(r.ms, rows[faster].ms).c_str(),
                        difference.c_str());
        }
    }
    // Four rows an operation: ours, our worker into a reused output, then OpenCV's two; each of
    // ours is measured against the same use of OpenCV's (fresh output, or output reused).
    std::printf("\n| operation | threads | tool | median ms | × OpenCV, same use (range) | our largest "
                "difference |\n");
    std::printf("|---|---|---|---:|---:|---:|\n");
    for (size_t i = 0; i < turnRows.size(); i += 4) {
        for (size_t j = i; j < i + 4; ++j) {
            const Row& r = turnRows[j];
            const Row& peer = (j - i) % 2 == 0 ? turnRows[i + 2] : turnRows[i + 3];
            const std::string difference = r.difference < 0 ? "—" : std::to_string(r.difference);
            std::printf("| %s | %s | %s | %.1f | %s | %s |\n", r.operation.c_str(), r.threads.c_str(),
                        r.tool.c_str(), median(r.ms), ratioText(r.ms, peer.ms).c_str(), difference.c_str());
        }
    }
    g_object_unref(mask);
    g_object_unref(vin);
    vips_shutdown();
    return 0;
}
