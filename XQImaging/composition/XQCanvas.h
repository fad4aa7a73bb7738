#pragma once

#include "XQCanvasLayer.h"
#include "XQImage.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <vector>

namespace xq {

class XQShareApp;

// A layered picture: a size in whole pixels, image layers drawn in list order (the first lies
// lowest) and the composed picture. Layers named by a share-app id are found through the shared
// file store, when the canvas has one.
class XQCanvas {
public:
    struct Size {
        int64_t width = 0;
        int64_t height = 0;

        Size() = default;
        Size(int64_t width, int64_t height) : width(width), height(height) {}
        // Each side truncated toward zero (100.9 gives 100).
        explicit Size(CGSize size);
        CGSize cgSize() const { return CGSize(double(width), double(height)); }
        bool operator==(const Size&) const = default;
    };

    // No layers; the picture a blank image of the size.
    explicit XQCanvas(Size size, std::shared_ptr<XQShareApp> shareApp = nullptr);

    // A square canvas (side: the longer image side, truncated) holding the image, unscaled and
    // centred, as its one layer. The ratio takes no part yet.
    static XQCanvas withImage(const XQImage::Ptr& image, double fitInRatio);
    // That canvas's picture: the image centred on a transparent square.
    static XQImage::Ptr fit(const XQImage::Ptr& image, double inRatio);

    Size size;
    std::vector<XQCanvasLayer> layerList;
    std::shared_ptr<XQShareApp> shareApp;

    // Loads, on the shared background pool, the image of every layer that has none, layer after
    // layer in list order: from its local file URL, or from the share-app store. Returns at once.
    // When all were tried, on the main thread, the loaded layers are stored into the canvas and
    // then `done` runs. Never fails: a layer that cannot be loaded stays without image. The work
    // holds the canvas until then; the caller keeps it to itself meanwhile (the layers are read
    // when the call is made and written back at the end). Without an application object there is
    // no main loop to deliver to: the canvas is then left as it was.
    static void loadAllLayers(const std::shared_ptr<XQCanvas>& canvas, std::function<void()> done = {});
    // Draws every layer that has an image over the picture, in list order. Each call draws over
    // the last result.
    void drawLayers();
    // drawLayers(), then the picture.
    XQImage::Ptr getImage();

    // {"size": {"width", "height"}, "layerList": […]}. Reading: a bad size gives 512 × 512, a bad
    // list an empty one; only a non-object fails. The picture starts blank, the layers empty.
    nlohmann::ordered_json toJson() const;
    static XQCanvas fromJson(const nlohmann::ordered_json& json);

private:
    XQImage::Ptr m_image;
};

} // namespace xq
