#include "XQDraw.h"
#include "XQImageCodecs.h"
#include "XQImageHelper.h"
#include "XQNumberText.h"

#include <algorithm>
#include <cmath>

namespace xq {

namespace {

// A side truncated toward zero; 0 for a side that is not finite.
int64_t truncatedSide(double side) {
    if (!std::isfinite(side))
        return 0;
    return int64_t(std::trunc(std::clamp(side, -9.0e18, 9.0e18)));
}

} // namespace

XQImage::Ptr XQImageHelper::resizeImage_v3(const XQImage::Ptr& image, CGSize size) {
    printLine("resizeImage_v3");
    const int64_t w = truncatedSide(size.width), h = truncatedSide(size.height);
    QImage pixels;
    if (w > 0 && h > 0 && codecs::withinPixelLimit(w, h))
        pixels = QImage(int(w), int(h), codecs::kPixelFormat);
    if (pixels.isNull()) {
        printLine("resizeImage_v3 failed");
        return nullptr;
    }
    pixels.fill(Qt::transparent);

    // The representation is drawn at the point size asked for, whatever the display scale.
    XQPlatformImage representation(std::move(pixels), size);
    if (image) {
        Draw::start(representation);
        Draw::copybits(image->image(), std::nullopt, CGRect(0, 0, size.width, size.height), std::nullopt, 1.0,
                       Draw::Composite::copy);
        Draw::end();
    }
    representation.setSize(getActualSizeWithoutRetina(size));
    printLine("resizeImage_v3 done");
    return XQImage::fromImage(std::move(representation), XQImage::AuxiliaryVars::create);
}

XQImage::Ptr XQImageHelper::resizeImage_v4(const XQImage::Ptr& image, CGSize size) {
    printLine("resizeImage_v4");
    XQPlatformImage redrawn(size);
    std::optional<QImage> source = image ? image->cgImage() : std::nullopt;
    if (image && !source)
        source = image->image().cgImage();
    if (source) {
        // The whole source picture is drawn, in its own points: its pixel rectangle (0, 0, w, h)
        // covers exactly that, whatever resolution the picture records.
        Draw::start(redrawn);
        Draw::copybits(image->image(), CGRect(image->image().size()), CGRect(0, 0, size.width, size.height),
                       std::nullopt, 1.0, Draw::Composite::copy);
        Draw::end();
    }
    auto result = XQImage::fromImage(std::move(redrawn), XQImage::AuxiliaryVars::create);
    printLine("resizeImage_v4 done");
    return result;
}

XQImage::Ptr XQImageHelper::reduceImageToSize(const XQImage::Ptr& image, CGSize targetSize) {
    if (!image)
        return image;
    // A target that is not a positive size would only be reached through steps that cannot be
    // made: the image stays as it is.
    if (!(targetSize.width > 0) || !(targetSize.height > 0) || !std::isfinite(targetSize.width) ||
        !std::isfinite(targetSize.height))
        return image;
    const CGSize current = image->size();
    const double stepWidth =
        double(std::max(truncatedSide(targetSize.width), truncatedSide(current.width * 0.25)));
    const double stepHeight =
        double(std::max(truncatedSide(targetSize.height), truncatedSide(current.height * 0.25)));

    printLine("res");
    XQImage::Ptr resized = image->resize(CGSize(stepWidth, stepHeight));
    if (!resized) {
        printLine("reduceImageToSize done");
        return image;
    }
    printLine("res done");
    if (targetSize.width >= stepWidth && targetSize.height >= stepHeight) {
        printLine("reduceImageToSize done");
        return resized;
    }
    XQImage::Ptr reduced = reduceImageToSize(resized, targetSize);
    printLine("reduceImageToSize done");
    return reduced;
}

XQImage::Ptr XQImageHelper::reduceImageTo1x1Pixels(const XQImage::Ptr& image) {
    if (!image)
        return image;
    const int64_t w = truncatedSide(image->size().width), h = truncatedSide(image->size().height);
    const int64_t nextWidth = w >= 8 ? w / 4 : 1;
    const int64_t nextHeight = h >= 8 ? h / 4 : 1;
    XQImage::Ptr resized = image->resize(CGSize(double(nextWidth), double(nextHeight)));
    if (!resized)
        return image;
    if (nextHeight <= 1 && nextWidth <= 1)
        return resized;
    return reduceImageTo1x1Pixels(resized);
}

} // namespace xq
