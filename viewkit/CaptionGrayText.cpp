/*
 * Shows plain text smaller and fainter than its surroundings, and works the look out again when
 * font or palette changes.
 */
#include "CaptionGrayText.h"

#include <QEvent>

CaptionGrayText::CaptionGrayText(const QString& text, QWidget* parent) : QLabel(parent) {
    setTextFormat(Qt::PlainText);
    setWordWrap(true);
    setText(text);
    applyLook();
}

void CaptionGrayText::changeEvent(QEvent* event) {
    QLabel::changeEvent(event);
    // Our own palette change comes back here; only a change from outside recolours.
    if (!m_applying && (event->type() == QEvent::PaletteChange || event->type() == QEvent::FontChange))
        applyLook();
}

void CaptionGrayText::applyLook() {
    m_applying = true;
    QFont captionFont = font();
    // Measured from the parent's font, since the label's own is already reduced: 10 pt gives 8.5
    // pt however often this runs.
    const qreal base = parentWidget() ? parentWidget()->font().pointSizeF() : QFont().pointSizeF();
    if (base > 0)
        captionFont.setPointSizeF(base * 0.85);
    setFont(captionFont);
    QPalette pal = palette();
    QColor grey = pal.color(QPalette::WindowText);
    // Sets the alpha rather than multiplying it, so repeated calls do not fade the text further.
    grey.setAlphaF(0.55f);
    pal.setColor(QPalette::WindowText, grey);
    setPalette(pal);
    m_applying = false;
}
