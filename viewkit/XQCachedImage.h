#pragma once

#include <QImage>
#include <QUrl>
#include <QWidget>

class XQImageCache;

// Shows the image at a remote URL, clipped to a rounded rectangle. A neutral placeholder stands
// in until the image arrives, and stays when it cannot be had. Loading never blocks the user
// interface: the image comes from the shared memory cache at once, or later from the disk cache
// or the network.
class XQCachedImage : public QWidget {
    Q_OBJECT
public:
    enum class State { Loading, Loaded, Failed };
    enum class ContentMode { Fill, Fit };

    // `cache` is the shared one unless given (tests).
    XQCachedImage(const QUrl& url, qreal cornerRadius = 0, QWidget* parent = nullptr,
                  XQImageCache* cache = nullptr);

    const QUrl& url() const { return m_url; }
    State state() const { return m_state; }
    const QImage& image() const { return m_image; }

    // Fill (the default) crops to cover the whole widget; Fit shows the whole image.
    void setContentMode(ContentMode mode);
    ContentMode contentMode() const { return m_mode; }

    QSize sizeHint() const override;

signals:
    void stateChanged(XQCachedImage::State state);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void receive(const QImage& image);

    QUrl m_url;
    qreal m_cornerRadius;
    ContentMode m_mode = ContentMode::Fill;
    State m_state = State::Loading;
    QImage m_image;
};
