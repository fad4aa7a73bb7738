#pragma once

#include "XQCache.h"
#include "XQImage.h"

#include <QColor>
#include <QLabel>
#include <QPointer>
#include <QString>
#include <QUrl>
#include <memory>
#include <optional>

namespace xq {

class XQResourceDownloader;

// An image view with rounded corners, an optional border, a placeholder and images loaded from
// URLs in the background through an image cache shared by every view (keyed by the URL's path,
// so URLs that differ only in host or query share one entry).
//
// Use it on the main thread. Every change of the shown image except the clear of a cache miss is
// handed to the main thread (XMain::execute) and happens after the current call, in the order
// the changes were made: a miss shows, in turn, an empty view, the placeholder and the
// downloaded image. A download that ends after another URL was set still shows its image: the
// download that ends last wins.
class XQImageView : public QLabel {
    Q_OBJECT
    Q_PROPERTY(double radius READ radius WRITE setRadius)
    Q_PROPERTY(double border READ border WRITE setBorder)
    Q_PROPERTY(QColor borderColor READ borderColor WRITE setBorderColor)

public:
    // What setup() applies and the drawing follows: the rounded corners and the border.
    struct Layer {
        bool enabled = false;
        double cornerRadius = 0;
        double borderWidth = 0;
        QColor borderColor;
    };

    explicit XQImageView(QWidget* parent = nullptr);
    ~XQImageView() override;

    // Each setter runs setup() only when the value changes.
    double radius() const { return m_radius; }
    void setRadius(double radius);
    double border() const { return m_border; }
    void setBorder(double border);
    QColor borderColor() const { return m_borderColor; }
    void setBorderColor(const QColor& color);

    // The view's downloader (a new one per view): GET with its disk cache, no overall time-out.
    const std::shared_ptr<XQResourceDownloader>& imageDownloader() const { return m_imageDownloader; }
    void setImageDownloader(std::shared_ptr<XQResourceDownloader> downloader);

    // Applies radius, border and border colour to the layer.
    virtual void setup();
    // setup(), then a repaint of the whole view.
    void refresh();
    const Layer& layer() const { return m_layer; }
    // How many times setup() ran.
    int setupCount() const { return m_setupCount; }

    // Shows the placeholder, else the type-level one; with neither the view keeps its image.
    void setPlaceholder(const XQImage::Ptr& placeholder);
    // The placeholder first; then the cached image of the URL's path, or (a miss) an empty view
    // at once and the image once downloaded. Bytes that are no image leave the placeholder.
    void setImage(const std::optional<QUrl>& url, const XQImage::Ptr& placeholder = nullptr);
    // The same for a URL text; a text that is absent or forms no URL shows the placeholder only.
    void setImageFromHttpPath(const std::optional<QString>& httpPath,
                              const XQImage::Ptr& placeholder = nullptr);

    // The image shown while a view has nothing better, for every view (none at start).
    static void setTypePlaceholder(XQImage::Ptr placeholder);
    static XQImage::Ptr typePlaceholder();
    // The images of every view by URL path, kept for the run; any thread may use it.
    static XQCache<XQImage::Ptr>& imageCache();

    // The image shown now (null when none).
    QImage shownImage() const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void showImageLater(const XQImage::Ptr& image);
    void showPlaceholder(const XQImage::Ptr& placeholder);

    double m_radius = 6.0;
    double m_border = 0;
    QColor m_borderColor = QColor::fromRgbF(0.5f, 0.5f, 0.5f, 0.0f);
    std::shared_ptr<XQResourceDownloader> m_imageDownloader;
    Layer m_layer;
    int m_setupCount = 0;
};

// On every label: shows the image's platform image (handed to the main thread); nothing for
// none.
void xqSetImage(QLabel* view, const XQImage::Ptr& image);
// On every label: shows the application's image resource of that name (":/name", else
// ":/name.png"), handed to the main thread; a name no resource has clears the label.
void xqSet(QLabel* view, const QString& name);

// The pixmap that shows the platform image at its point size (empty when it has no pixels).
QPixmap xqPixmap(const XQImage& image);

} // namespace xq
