#include "XQCanvas.h"
#include "XQMain.h"
#include "XQQueue.h"
#include "XQShareApp.h"

namespace xq {

namespace {

// The layers with every missing image tried, one after the other. Blocks: runs on a pool thread.
std::vector<XQCanvasLayer> loadedLayers(std::vector<XQCanvasLayer> layers, XQShareApp* shareApp) {
    for (XQCanvasLayer& layer : layers) {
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
    return layers;
}

} // namespace

void XQCanvas::loadAllLayers(const std::shared_ptr<XQCanvas>& canvas, std::function<void()> done) {
    if (!canvas)
        return;
    // Read here, on the caller's thread, so the pool never touches the canvas itself.
    Queue::execute(Queue::Priority::normal, [canvas, layers = canvas->layerList, shareApp = canvas->shareApp,
                                             done = std::move(done)]() mutable {
        auto loaded = loadedLayers(std::move(layers), shareApp.get());
        XMain::execute([canvas, loaded = std::move(loaded), done = std::move(done)]() mutable {
            canvas->layerList = std::move(loaded);
            if (done)
                done();
        });
    });
}

} // namespace xq
