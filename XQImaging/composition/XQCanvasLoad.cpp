#include "XQCanvas.h"
#include "XQShareApp.h"

namespace xq {

void XQCanvas::loadAllLayers() {
    const size_t count = layerList.size();
    std::vector<XQCanvasLayer> layers = layerList;
    for (size_t i = 0; i < count && i < layers.size(); ++i) {
        XQCanvasLayer& layer = layers[i];
        if (layer.image)
            continue;
        std::optional<std::filesystem::path> location;
        switch (layer.source.identification) {
        case XQCanvasLayer::Source::Identification::url:
            location = layer.source.localFile();
            break;
        case XQCanvasLayer::Source::Identification::shareAppId:
            if (layer.source.shareAppId && shareApp)
                location = shareApp->url(*layer.source.shareAppId, false);
            break;
        case XQCanvasLayer::Source::Identification::image:
            break;
        }
        if (location)
            layer.image = XQImage::fromUrl(*location, false);
    }
    layerList = std::move(layers);
}

} // namespace xq
