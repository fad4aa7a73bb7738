/*
 * Lets the user pick a color by showing a picture of the primary screen in a window on top and
 * reading the clicked pixel from that picture. A click, Escape or the closing of the window leads
 * to the sampler's finish(), which passes on the first outcome only and then lets the sampler
 * delete itself. Sampler and overlay point at each other, so whichever ends first cuts the link
 * before the other can report again.
 */
#include "XQScreenColorSampler.h"

#include <QGuiApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPixmap>
#include <QPointer>
#include <QScreen>
#include <QTextStream>
#include <QTimer>
#include <QWidget>
#include <atomic>

void XQScreenColorSampler::sample(Handler handler) {
    m_handler = std::move(handler);
    begin();
}

// An empty color means a cancel. The handler is moved to a local, so it no longer depends on this
// object, whose deletion waits for the event loop.
void XQScreenColorSampler::finish(std::optional<QColor> color) {
    if (m_finished)
        return;
    m_finished = true;
    Handler handler = std::move(m_handler);
    m_handler = nullptr;
    deleteLater();
    if (handler)
        handler(color);
}

XQScreenColorSampler* XQScreenColorSampler::create() {
    return new XQScreenOverlaySampler;
}

class XQScreenOverlaySampler::Overlay : public QWidget {
public:
    Overlay(XQScreenOverlaySampler* owner, QPixmap shot, QScreen* screen)
        : QWidget(nullptr, Qt::Window | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint), m_owner(owner),
          m_shot(std::move(shot)), m_image(m_shot.toImage()) {
        setAttribute(Qt::WA_DeleteOnClose);
        setWindowTitle(tr("Pick a color from screen"));
        setCursor(Qt::CrossCursor);
        setGeometry(screen->geometry());
        setFocusPolicy(Qt::StrongFocus);
    }
    // The owner is null here when finish() has already reported or the sampler is gone; otherwise
    // the closing counts as a cancel.
    ~Overlay() override {
        if (m_owner)
            m_owner->overlayGone();
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.drawPixmap(rect(), m_shot);
    }
    void mousePressEvent(QMouseEvent* event) override {
        if (event->button() != Qt::LeftButton) {
            finish(std::nullopt);
            return;
        }
        // The picture has the screen's device pixels; the event has logical ones.
        const qreal ratio = m_shot.devicePixelRatio() > 0 ? m_shot.devicePixelRatio() : 1;
        // At a ratio of 2, a click at (100, 40) reads the pixel at (200, 80).
        const QPoint at = (event->position() * ratio).toPoint();
        if (m_image.valid(at))
            finish(m_image.pixelColor(at));
        else
            finish(std::nullopt);
    }
    void keyPressEvent(QKeyEvent* event) override {
        if (event->key() == Qt::Key_Escape) {
            finish(std::nullopt);
            return;
        }
        QWidget::keyPressEvent(event);
    }

private:
    void finish(std::optional<QColor> color) {
        if (XQScreenOverlaySampler* owner = m_owner) {
            // Both links are cut before reporting, so the overlay's destructor does not add a
            // cancel and the sampler does not close it again.
            m_owner = nullptr;
            owner->m_overlay = nullptr;
            owner->finish(color);
        }
        close();
    }

    QPointer<XQScreenOverlaySampler> m_owner;
    // Must stay declared before m_image, which is initialized from it.
    QPixmap m_shot;
    QImage m_image;
};

// close() deletes the overlay later, through WA_DeleteOnClose; by then its pointer to this sampler
// is null.
XQScreenOverlaySampler::~XQScreenOverlaySampler() {
    if (m_overlay)
        m_overlay->close();
}

QWidget* XQScreenOverlaySampler::overlay() const {
    return m_overlay;
}

void XQScreenOverlaySampler::overlayGone() {
    // Closed some other way (by the window system): a cancel.
    m_overlay = nullptr;
    finish(std::nullopt);
}

void XQScreenOverlaySampler::begin() {
    QScreen* screen = QGuiApplication::primaryScreen();
    // Grabbed before the overlay exists, so the overlay is not in its own picture.
    QPixmap shot = screen ? screen->grabWindow(0) : QPixmap();
    if (shot.isNull()) {
        static std::atomic_bool said{false};
        if (!said.exchange(true))
            QTextStream(stderr)
                << "The screen cannot be captured here; picking a color from the screen is not "
                   "available.\n";
        // The handler runs after sample() has returned, as it does after a real pick.
        QTimer::singleShot(0, this, [this] { finish(std::nullopt); });
        return;
    }
    m_overlay = new Overlay(this, std::move(shot), screen);
    m_overlay->show();
    m_overlay->raise();
    m_overlay->activateWindow();
    // Without the keyboard focus the overlay would not receive Escape.
    m_overlay->setFocus();
}
