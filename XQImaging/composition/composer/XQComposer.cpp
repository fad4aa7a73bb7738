#include "XQComposer.h"

#include "XQId.h"
#include "XQNumberText.h"

#include <QString>
#include <cmath>

namespace xq {

namespace {

std::string newId() {
    return XQId::newId();
}

} // namespace

XQComposer::Layer::Layer() : id(newId()) {}

XQComposer::XQComposer() : id(newId()) {}

CGSize XQComposer::Layer::imageActualNormalizedSize(const XQComposer& in) const {
    const double q = in.ratio / image.ratio;
    // Only q ≤ 1 gives 1: a NaN q (both ratios zero) passes on as k.
    const double k = q <= 1.0 ? 1.0 : q;
    printLine("ratioScale = " + shortestDouble(k));
    const CGSize size(k * transform.scale.x, k * transform.scale.y / image.ratio);
    printLine("scale = (" + shortestDouble(size.width) + ", " + shortestDouble(size.height) + ")");
    return size;
}

std::vector<double> XQComposer::Layer::imageHGuides(const XQComposer& in) const {
    const double h = imageActualNormalizedSize(in).height;
    const double y = transform.location.y;
    std::vector<double> guides{y - h / 2, y, y + h / 2};
    std::string line = "guides = [";
    for (size_t i = 0; i < guides.size(); ++i)
        line += (i ? ", " : "") + shortestDouble(guides[i]);
    printLine(line + "]");
    return guides;
}

std::vector<double> XQComposer::Layer::imageVGuides(const XQComposer& in) const {
    const double w = imageActualNormalizedSize(in).width;
    const double x = transform.location.x;
    return {x - w / 2, x, x + w / 2};
}

std::vector<double> XQComposer::Layer::horizontalGuides(const XQComposer& in) const {
    if (layerType == LayerType::image)
        return imageHGuides(in);
    return {transform.location.y};
}

std::vector<double> XQComposer::Layer::verticalGuides(const XQComposer& in) const {
    if (layerType == LayerType::image)
        return imageVGuides(in);
    return {transform.location.x};
}

std::vector<XQComposer::Guide> XQComposer::guideList(const std::vector<double>& including) const {
    using O = Guide::Orientation;
    std::vector<Guide> guides = guideList_;
    guides.emplace_back(newId(), O::horizontal, 0.0, true);
    guides.emplace_back(newId(), O::vertical, 0.0, true);
    for (const double v : including) {
        guides.emplace_back(newId(), O::vertical, 0.5 - v, true);
        guides.emplace_back(newId(), O::vertical, v - 0.5, true);
        guides.emplace_back(newId(), O::horizontal, (0.5 - v) / ratio, true);
        guides.emplace_back(newId(), O::horizontal, (v - 0.5) / ratio, true);
    }
    for (const Layer& layer : layerList) {
        for (const double y : layer.horizontalGuides(*this))
            guides.emplace_back(newId(), O::horizontal, y, false);
        for (const double x : layer.verticalGuides(*this))
            guides.emplace_back(newId(), O::vertical, x, false);
    }
    return guides;
}

// Search and replace.

namespace {

std::string replacingIgnoringCase(const std::string& text, const std::string& search,
                                  const std::string& replace) {
    if (search.empty() || text.empty())
        return text;
    QString result = QString::fromStdString(text);
    // QString scans left to right and goes on after each inserted text, so a replacement that
    // contains the search text is not replaced again. Case folding is Unicode's, locale-free.
    result.replace(QString::fromStdString(search), QString::fromStdString(replace), Qt::CaseInsensitive);
    return result.toStdString();
}

} // namespace

XQComposer XQComposer::composer(const SearchAndReplace& with) const {
    XQComposer copy = *this;
    for (Layer& layer : copy.layerList)
        layer.text.text = replacingIgnoringCase(layer.text.text, with.search, with.replace);
    return copy;
}

XQComposer XQComposer::composer(const std::vector<SearchAndReplace>& with) const {
    XQComposer copy = *this;
    for (const SearchAndReplace& pair : with)
        copy = copy.composer(pair);
    return copy;
}

// Geometry and snapping.

double XQComposer::normalize(double value, CGSize to) {
    return value / to.width;
}

CGPoint XQComposer::normalize(CGPoint point, CGSize to) {
    return point / to.width;
}

double XQComposer::deNormalize(double value, CGSize to) {
    return value * to.width;
}

CGPoint XQComposer::deNormalize(CGPoint point, CGSize to) {
    return point * to.width;
}

CGPoint XQComposer::actualPosition(const Layer& of, CGSize in) {
    return CGPoint(of.transform.location.x * in.width, of.transform.location.y * in.width);
}

CGPoint XQComposer::livePosition(const Layer& of, CGSize inSize, CGSize with) {
    return actualPosition(of, inSize) + with;
}

std::vector<double> XQComposer::verticalGuides(const Layer& forLayer) const {
    std::vector<double> result;
    for (const Layer& other : layerList)
        if (other.id != forLayer.id)
            for (const double x : other.verticalGuides(*this))
                result.push_back(x);
    for (const Guide& guide : guideList({0.0, 0.05}))
        if (guide.orientation == Guide::Orientation::vertical)
            result.push_back(guide.location);
    return result;
}

std::vector<double> XQComposer::horizontalGuides(const Layer& forLayer) const {
    std::vector<double> result;
    for (const Layer& other : layerList)
        if (other.id != forLayer.id)
            for (const double y : other.horizontalGuides(*this))
                result.push_back(y);
    for (const Guide& guide : guideList({0.0, 0.05}))
        if (guide.orientation == Guide::Orientation::horizontal)
            result.push_back(guide.location);
    return result;
}

namespace {

// The candidate nearest p within the threshold; the first of equally near ones. An image layer
// can also put either edge on a guide: its centre then lies half its extent beside the guide.
std::optional<double> nearestCandidate(const std::vector<double>& guides, bool isImage, double extent,
                                       double p, double width) {
    if (guides.empty())
        return std::nullopt;
    std::vector<double> candidates = guides;
    if (isImage) {
        for (const double g : guides)
            candidates.push_back(g + extent / 2);
        for (const double g : guides)
            candidates.push_back(g - extent / 2);
    }
    const double threshold = XQComposer::kGuideSnapDistanceInPixels / width;
    std::optional<double> best;
    double bestDistance = 0;
    for (const double c : candidates) {
        const double distance = std::abs(c - p);
        // NaN compares false everywhere, so a NaN candidate or position is never near.
        if (!(distance <= threshold))
            continue;
        if (!best || distance < bestDistance) {
            best = c;
            bestDistance = distance;
        }
    }
    return best;
}

} // namespace

std::optional<double> XQComposer::nearestVerticalGuide(const Layer& forLayer, double at, CGSize in) const {
    const std::vector<double> guides = verticalGuides(forLayer);
    if (guides.empty())
        return std::nullopt;
    const CGSize size = forLayer.imageActualNormalizedSize(*this);
    return nearestCandidate(guides, forLayer.layerType == Layer::LayerType::image, size.width, at, in.width);
}

std::optional<double> XQComposer::nearestHorizontalGuide(const Layer& forLayer, double at, CGSize in) const {
    const std::vector<double> guides = horizontalGuides(forLayer);
    if (guides.empty())
        return std::nullopt;
    const CGSize size = forLayer.imageActualNormalizedSize(*this);
    return nearestCandidate(guides, forLayer.layerType == Layer::LayerType::image, size.height, at, in.width);
}

} // namespace xq
