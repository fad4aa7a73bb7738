#include "XQCanvas.h"
#include "XQDraw.h"
#include "XQImage.h"

#include <cmath>

namespace xq {

// Fitting and filling draw the receiver on a one-layer canvas of the whole-pixel target, then
// redraw that picture at the exact point size asked for.
XQImage::Ptr XQImage::resize(CGSize to, Conforming conforming) {
    XQCanvas canvas{XQCanvas::Size(to)};
    XQCanvasLayer::Source source; // identified by URL, without one: the image is handed over below
    XQCanvasLayer layer(XQCanvasLayer::newLayerId(), XQCanvasLayer::LayerType::image, std::move(source),
                        conforming == Conforming::fit ? XQSpatialConforming::fit : XQSpatialConforming::fill,
                        XQCanvasLayer::Transform());
    layer.image = shared_from_this();
    canvas.layerList = {layer};
    const Ptr composed = canvas.getImage();

    XQPlatformImage redrawn(to);
    Draw::start(redrawn);
    Draw::copybits(composed->image(), CGRect(composed->image().size()), CGRect(0, 0, to.width, to.height),
                   std::nullopt, 1.0, Draw::Composite::copy);
    Draw::end();
    if (!redrawn.hasRepresentation())
        return nullptr;
    return fromImage(std::move(redrawn), AuxiliaryVars::create);
}

} // namespace xq
