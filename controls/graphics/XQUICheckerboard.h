#pragma once

#include <QColor>
#include <QWidget>
#include <optional>

class QPainter;

enum class XQUICheckerboardSize { normal, small };

// Fills all the space it is given with a two-colour board of square cells, the backdrop that
// makes transparent parts of a picture visible. The top-left cell has color2.
class XQUICheckerboard : public QWidget {
    Q_OBJECT
public:
    XQUICheckerboard(XQUICheckerboardSize size, std::optional<qreal> customSquareSize, QColor color1,
                     QColor color2, QWidget* parent = nullptr);

    XQUICheckerboardSize sizeVariant() const { return m_size; }
    std::optional<qreal> customSquareSize() const { return m_customSquareSize; }
    QColor color1() const { return m_color1; }
    QColor color2() const { return m_color2; }
    qreal squareSide() const;

    // Draws the board over a canvas of the given size and returns the number of cells drawn.
    // A side that is zero, negative or not finite, or a board whose cell count does not fit,
    // draws nothing.
    static qint64 draw(QPainter& painter, const QSizeF& canvas, qreal side, const QColor& color1,
                       const QColor& color2);
    // The most cells one board draws; beyond it the cells are too small to see and drawing them
    // would stall the interface.
    static constexpr qint64 kMaxCells = qint64(1) << 22;

    QSize sizeHint() const override { return {200, 200}; }

protected:
    void paintEvent(QPaintEvent*) override;

private:
    XQUICheckerboardSize m_size;
    std::optional<qreal> m_customSquareSize;
    QColor m_color1;
    QColor m_color2;
};
