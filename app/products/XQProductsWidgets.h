#pragma once

#include <QColor>
#include <QString>
#include <QTimer>
#include <QWidget>

class QLabel;
class QPainter;

// Small pieces the product screens share.
namespace xq::products {

// "Loading..." beside a small spinner, on a rounded backing.
class LoadingPill : public QWidget {
    Q_OBJECT
public:
    enum class Layout {
        beside,  // the spinner beside the text
        stacked, // the spinner over a small text (the order list's corner pill)
    };
    explicit LoadingPill(Layout layout, QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent*) override;
};

// Draws a progress ring into `box`: a faint full track and, from the top clockwise, the arc.
void paintRing(QPainter& painter, const QRectF& box, double progress, double lineWidth, const QColor& accent,
               double trackOpacity);

// A ring widget of the given side with an optional centred text. The text keeps its style's size;
// a text wider than the ring's inside ("137%") grows the ring until it fits.
class RingView : public QWidget {
    Q_OBJECT
public:
    RingView(int side, double lineWidth, QWidget* parent = nullptr);
    void setProgress(double progress, const QString& text);
    double progress() const { return m_progress; }
    QString text() const { return m_text; }
    QSize sizeHint() const override { return {side(), side()}; }
    QSize minimumSizeHint() const override { return sizeHint(); }
    // The ring's side: the side it was made with, or larger when its text needs more room.
    int side() const;
    // The font the text is drawn in, and the width it must fit inside the ring.
    QFont textFont() const;
    double textRoom() const;

protected:
    void paintEvent(QPaintEvent*) override;
    void changeEvent(QEvent* event) override;

private:
    void fitToText();

    int m_side;
    double m_lineWidth;
    double m_progress = 0;
    QString m_text;
};

} // namespace xq::products
