/*
 * Builds the about card as one column of widgets and shows it in a top-level window that scrolls
 * when the screen is too small for it. A request through showWindow() is queued to the
 * application's thread, where presentWindow() either raises the window already open or builds,
 * fits and shows a new one. The guarded pointer behind openWindow() is the shared state that keeps
 * it to one window: presentWindow() sets it and the window's closeEvent() clears it. The card
 * paints its own backdrop and also serves as the handle by which the window is dragged.
 */
#include "XQUIAbout.h"

#include "XQRollingThreeLinesView.h"
#include "XQUICaptionText.h"
#include "XQUIScreenFit.h"
#include "XQUIStyle.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QDate>
#include <QFile>
#include <QGraphicsDropShadowEffect>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QRadialGradient>
#include <QScreen>
#include <QScrollArea>
#include <QThread>
#include <QVBoxLayout>
#include <QVariant>
#include <QWindow>

#ifndef XQ_COPYRIGHT_HOLDER
#define XQ_COPYRIGHT_HOLDER "The XQWooTest authors"
#endif

namespace {

// The padding also fixes the picture's width: 960 - 2 * 32 = 896.
constexpr int kPadding = 32;
constexpr int kSpacing = 20;

// The title, filled with a gradient from the text colour to the text colour at 0.7.
class GradientTitle : public QWidget {
public:
    GradientTitle(const QString& text, QWidget* parent) : QWidget(parent), m_text(text) {
        // The font comes first, since the fixed height below and sizeHint() are both measured with
        // it.
        setFont(XQUIStyle::font(XQUITextStyle::title, QFont::Bold, this));
        setAccessibleName(text);
        setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
        setFixedHeight(QFontMetrics(font()).height());
    }
    QSize sizeHint() const override { return {QFontMetrics(font()).horizontalAdvance(m_text), height()}; }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const QColor primary = XQUIStyle::color(XQUIColor::primary, this);
        // The gradient spans the widget, not the text. A title shorter than the column therefore
        // shows only the first part of the fade.
        QLinearGradient g(QPointF(0, 0), QPointF(width(), height()));
        g.setColorAt(0, primary);
        g.setColorAt(1, XQUIStyle::withOpacity(primary, 0.7));
        QPainterPath path;
        const QFontMetricsF fm(font());
        // addText() places the baseline, so the text is moved down by the ascent to start at the
        // widget's top edge.
        path.addText(QPointF(0, fm.ascent()), font(), m_text);
        p.fillPath(path, g);
    }

private:
    QString m_text;
};

// The picture at the card's full width, its aspect ratio kept, in a rounded frame with a shadow.
class AboutPicture : public QWidget {
public:
    AboutPicture(const QImage& image, QWidget* parent) : QWidget(parent), m_image(image) {
        QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Fixed);
        // Without this flag the layout would not ask heightForWidth(), and the picture would lose
        // its aspect ratio.
        policy.setHeightForWidth(true);
        setSizePolicy(policy);
        // Black at a quarter, blurred by 10, 8 down.
        auto* shadow = new QGraphicsDropShadowEffect(this);
        shadow->setColor(QColor::fromRgbF(0, 0, 0, 0.25f));
        shadow->setBlurRadius(10);
        shadow->setOffset(0, 8);
        setGraphicsEffect(shadow);
    }
    bool hasHeightForWidth() const override { return true; }
    // A picture of 1792 x 1000 at a width of 896 gets 896 * 1000 / 1792 = 500. The check for an
    // empty image also keeps the division from meeting a zero width.
    int heightForWidth(int w) const override {
        if (m_image.isNull() || m_image.width() <= 0)
            return 0;
        return int(std::lround(double(w) * m_image.height() / m_image.width()));
    }
    QSize sizeHint() const override { return {kWidthInside, heightForWidth(kWidthInside)}; }
    static constexpr int kWidthInside = XQUIAbout::kWidth - 2 * kPadding;

protected:
    void paintEvent(QPaintEvent*) override {
        if (m_image.isNull())
            return;
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setRenderHint(QPainter::SmoothPixmapTransform);
        const QRectF r = QRectF(rect());
        QPainterPath shape;
        shape.addRoundedRect(r, 12, 12);
        // The clip has to be gone before the frame line is drawn, or it would cut into the line at
        // the rounded corners.
        p.save();
        p.setClipPath(shape);
        p.drawImage(r, m_image);
        p.restore();
        p.setPen(QPen(XQUIStyle::color(XQUIColor::primary, 0.1, this), 1));
        p.setBrush(Qt::NoBrush);
        // Half a pixel inwards, the 1 px line lies wholly inside the widget; on the edge itself
        // its outer half would be lost.
        p.drawRoundedRect(r.adjusted(0.5, 0.5, -0.5, -0.5), 12, 12);
    }

private:
    QImage m_image;
};

// The about window open now, if any.
QPointer<XQUIAboutWindow>& openWindow() {
    // A QPointer turns null when the window is destroyed, so a window deleted without a close
    // event leaves no dangling entry.
    static QPointer<XQUIAboutWindow> window;
    return window;
}

} // namespace

XQUIAbout::XQUIAbout(const QString& title, const QImage& image, const QStringList& texts,
                     std::optional<QString> copyrightText, QWidget* parent)
    : QWidget(parent), m_title(title), m_image(image), m_texts(texts),
      m_copyrightText(copyrightText ? *copyrightText : defaultCopyrightText()) {
    build();
}

XQUIAboutWindow::XQUIAboutWindow(const QString& title, const QImage& image, const QStringList& texts,
                                 std::optional<QString> copyrightText)
    : QWidget(nullptr, Qt::Window | Qt::WindowTitleHint | Qt::WindowCloseButtonHint) {
    // Closing only schedules the deletion; the object lives on until the event loop gets to it,
    // which is why closeEvent() has to clear the shared pointer itself.
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle(QStringLiteral("About ") + title);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    m_card = new XQUIAbout(title, image, texts, std::move(copyrightText));
    // The card must have its final size before it goes into the scroll area, which leaves the size
    // alone because widgetResizable is off. The layout exists by now, so fittingHeight() can
    // measure it.
    m_card->setFixedSize(XQUIAbout::kWidth, XQUIAbout::windowHeight(m_card->fittingHeight()));
    auto* scroll = new QScrollArea(this);
    scroll->setObjectName(QStringLiteral("aboutScroll"));
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(false);
    // The scroll area takes ownership of the card, which was made without a parent.
    scroll->setWidget(m_card);
    layout->addWidget(scroll);
    // The window can be made smaller than the card, which then scrolls, but never larger, so no
    // bare area shows around it.
    setMaximumSize(m_card->size());
    resize(m_card->size());
}

// Centres the window with its frame and then takes the frame off again, because setGeometry()
// wants the inner rectangle. With a frame of 31 above and 8 at the other sides, a 960 x 700 card
// that fits gives an outer size of 976 x 739. Centring the inner rectangle instead would put the
// title bar too high.
void XQUIAboutWindow::fitTo(const QRect& available, const QMargins& frame) {
    const QSize least = m_card->size().boundedTo(XQUIScreenFit::room(available, frame));
    setMinimumSize(least);
    QRect outer(QPoint(0, 0), least.grownBy(frame));
    outer.moveCenter(available.center());
    setGeometry(XQUIScreenFit::fitted(outer.marginsRemoved(frame), available, least, frame));
}

void XQUIAboutWindow::keyPressEvent(QKeyEvent* event) {
    // close() rather than hide(), so that closeEvent() runs and the window is deleted.
    if (event->matches(QKeySequence::Cancel)) {
        close();
        return;
    }
    QWidget::keyPressEvent(event);
}

void XQUIAboutWindow::closeEvent(QCloseEvent* event) {
    // A window constructed directly was never registered, and closing it must not make
    // presentWindow() forget the one that is.
    if (openWindow() == this)
        openWindow() = nullptr;
    QWidget::closeEvent(event);
}

XQUIAbout::XQUIAbout(const QString& title, const QString& imageName, const QStringList& texts,
                     std::optional<QString> copyrightText, QWidget* parent)
    : XQUIAbout(title, namedImage(imageName), texts, std::move(copyrightText), parent) {}

// The order of the addWidget() calls is the order from top to bottom. Runs once, from the
// constructor.
void XQUIAbout::build() {
    setFixedWidth(kWidth);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(kPadding, kPadding, kPadding, kPadding);
    column->setSpacing(kSpacing);
    column->addWidget(new GradientTitle(m_title, this));
    auto* picture = new AboutPicture(m_image, this);
    picture->setObjectName(QStringLiteral("picture"));
    column->addWidget(picture);
    // A hidden widget takes neither height nor spacing in the layout, so a card without a picture
    // closes up.
    if (m_image.isNull())
        picture->hide();
    m_rolling = new XQRollingThreeLinesView(m_texts, {}, this);
    m_rolling->setFixedHeight(80);
    column->addWidget(m_rolling);
    auto* spacer = new QWidget(this);
    spacer->setFixedHeight(10);
    column->addWidget(spacer);
    auto* copyright = new XQUICaptionGrayText(m_copyrightText, this);
    // Plain text keeps a caller's angle brackets from being read as markup.
    copyright->setTextFormat(Qt::PlainText);
    column->addWidget(copyright);
}

// Both total sizes include the layout's margins. Where an item's height depends on its width, the
// height is asked for at the card's width. A result of 0 makes windowHeight() use its fallback of
// 450.
int XQUIAbout::fittingHeight() const {
    QLayout* l = layout();
    if (!l)
        return 0;
    return l->hasHeightForWidth() ? l->totalHeightForWidth(kWidth) : l->totalSizeHint().height();
}

QString XQUIAbout::copyrightHolder() {
    return QStringLiteral(XQ_COPYRIGHT_HOLDER);
}

QString XQUIAbout::defaultCopyrightText() {
    return defaultCopyrightText(QDate::currentDate().year());
}

// With neither a version nor a build number set, the line ends in "[1.0 (1)]". A build number
// stored as an int is ignored, since only a QString counts; an empty QString is kept and gives
// "()".
QString XQUIAbout::defaultCopyrightText(int year) {
    QString version = QCoreApplication::applicationVersion();
    if (version.isEmpty())
        version = QStringLiteral("1.0");
    QString build = QStringLiteral("1");
    if (QCoreApplication* app = QCoreApplication::instance()) {
        const QVariant v = app->property("buildNumber");
        if (v.isValid() && v.typeId() == QMetaType::QString)
            build = v.toString();
    }
    return QStringLiteral("© ") + QString::number(year) + QLatin1Char(' ') + copyrightHolder() +
           QStringLiteral(" [") + version + QStringLiteral(" (") + build + QStringLiteral(")]");
}

// A resource wins over a file of the same name. If the resource exists but cannot be decoded, the
// result is a null image and the file is not tried.
QImage XQUIAbout::namedImage(const QString& imageName) {
    if (imageName.isEmpty())
        return QImage();
    const QString resource = QStringLiteral(":/") + imageName;
    if (QFile::exists(resource))
        return QImage(resource);
    return QImage(imageName);
}

void XQUIAbout::showWindow(const QString& title, const QImage& image, const QStringList& texts,
                           std::optional<QString> copyrightText) {
    QCoreApplication* app = QCoreApplication::instance();
    if (!app)
        return;
    // The arguments are captured by value because the caller has moved on by the time the call
    // runs. The queued connection defers it even when the caller is already on the main thread.
    // Without an application object the request is dropped.
    QMetaObject::invokeMethod(
        app, [title, image, texts, copyrightText] { presentWindow(title, image, texts, copyrightText); },
        Qt::QueuedConnection);
}

// The picture is loaded here, on the caller's thread, before the request is queued.
void XQUIAbout::showWindow(const QString& title, const QString& imageName, const QStringList& texts,
                           std::optional<QString> copyrightText) {
    showWindow(title, namedImage(imageName), texts, std::move(copyrightText));
}

void XQUIAbout::presentWindow(const QString& title, const QImage& image, const QStringList& texts,
                              std::optional<QString> copyrightText) {
    Q_ASSERT(QThread::currentThread() == QCoreApplication::instance()->thread());
    // A reference to the shared pointer, so the assignment at the end registers the new window for
    // later calls and for closeEvent().
    QPointer<XQUIAboutWindow>& current = openWindow();
    if (current) {
        current->show();
        current->raise();
        current->activateWindow();
        return;
    }
    auto* window = new XQUIAboutWindow(title, image, texts, std::move(copyrightText));
    // When no screen area is known, the window keeps the size its constructor gave it.
    if (const QRect available = XQUIScreenFit::availableArea(window); !available.isEmpty())
        window->fitTo(available, XQUIScreenFit::likelyFrame(window));
    window->show();
    // A window gets its real frame only once it is shown, so the first fit works with a likely one
    // and the second is asked for after show().
    XQUIScreenFit::refitOnceFramed(window);
    window->raise();
    window->activateWindow();
    current = window;
}

XQUIAboutWindow* XQUIAbout::aboutWindow() {
    return openWindow().data();
}

void XQUIAbout::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF r = QRectF(rect());
    QPainterPath shape;
    shape.addRoundedRect(r, 16, 16);
    // A dark translucent backdrop stands in for the heads-up material, with the accent glow from
    // the top-left corner over it.
    const QColor window = palette().color(QPalette::Window);
    p.fillPath(shape, XQUIStyle::adjustBrightness(window, -0.04));
    // The glow starts to fade 10 px from the corner and is gone at 700 px. Along the top edge of a
    // 960 wide card the last 260 px have none.
    QRadialGradient glow(QPointF(0, 0), 700);
    glow.setColorAt(10.0 / 700.0, XQUIStyle::color(XQUIColor::accent, 0.08, this));
    glow.setColorAt(1, XQUIStyle::color(XQUIColor::clear));
    p.fillPath(shape, glow);
    p.setPen(
        QPen(XQUIStyle::color(XQUIColor::primary, 0.12, this), 1, Qt::SolidLine, Qt::FlatCap, Qt::MiterJoin));
    p.setBrush(Qt::NoBrush);
    p.drawRoundedRect(r.adjusted(0.5, 0.5, -0.5, -0.5), 16, 16);
}

// The window moves with its background: a press on the card (not on a line or the picture's
// controls) drags it.
void XQUIAbout::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton)
        return QWidget::mousePressEvent(event);
    QWidget* top = window();
    // The window system does the move where it can; the members below are set only when it
    // declines, so mouseMoveEvent() then moves the window itself.
    if (QWindow* handle = top->windowHandle(); handle && handle->startSystemMove())
        return;
    m_moving = true;
    // Measured from the frame's corner because move() also places the frame. A press at (500, 300)
    // on a frame at (400, 250) gives (100, 50), and the pointer at (520, 310) then moves the frame
    // to (420, 260).
    m_grabOffset = event->globalPosition().toPoint() - top->frameGeometry().topLeft();
}

void XQUIAbout::mouseMoveEvent(QMouseEvent* event) {
    // The button is checked as well, so a release that never arrived does not leave the window
    // stuck to the pointer.
    if (m_moving && (event->buttons() & Qt::LeftButton))
        window()->move(event->globalPosition().toPoint() - m_grabOffset);
}

void XQUIAbout::mouseReleaseEvent(QMouseEvent* event) {
    m_moving = false;
    QWidget::mouseReleaseEvent(event);
}
