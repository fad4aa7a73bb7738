#pragma once

#include "XQBinding.h"
#include "XQScreenColorSampler.h"
#include "XQUIStyle.h"

#include <QColor>
#include <QWidget>
#include <optional>
#include <vector>

class QHBoxLayout;
class QScrollArea;
class QVariantAnimation;
class XQUIColorSwatch;
class XQUILabelColumn;

enum class XQUIColorPalettePickerSize { normal, small };

// A row of round colour swatches bound to one colour: the palette, an extra swatch for a
// selection that is in no palette colour, a divider and an eyedropper that picks a colour from
// the screen. The row scrolls sideways when it is wider than the control.
class XQUIColorPalettePicker : public QWidget {
    Q_OBJECT
public:
    XQUIColorPalettePicker(std::optional<QString> label, XQBinding<QColor> selection,
                           std::vector<QColor> palette, XQUIColorPalettePickerSize size, qreal labelWidth,
                           QWidget* parent = nullptr);

    // Red, orange, yellow, green, mint, blue, purple, pink and gray.
    static const std::vector<QColor>& defaultPalette();
    // Whether two colours are the same colour (compared as RGB with alpha).
    static bool sameColor(const QColor& a, const QColor& b);

    std::optional<QString> label() const { return m_label; }
    QColor selection() const { return m_selection.get(); }
    const std::vector<QColor>& palette() const { return m_palette; }
    XQUIColorPalettePickerSize sizeVariant() const { return m_size; }
    qreal labelWidth() const { return m_labelWidth; }

    // The index of the palette swatch that shows the selection, or nothing (the custom swatch
    // shows it).
    std::optional<size_t> selectedIndex() const;
    bool showsCustomSwatch() const { return !selectedIndex(); }
    qreal swatchDiameter() const { return isNormal() ? 18 : 12; }

    // The swatch buttons in palette order, the custom swatch and the eyedropper.
    QWidget* swatch(size_t index) const;
    QWidget* customSwatch() const { return m_custom; }
    QWidget* eyedropper() const { return m_eyedropper; }

    // The samplers the eyedropper starts (the real screen by default; tests give their own).
    void setSamplerFactory(XQScreenColorSampler::Factory factory) { m_samplerFactory = std::move(factory); }
    // Starts a new sampler; a picked colour is written on the main thread after the sampler is
    // done, and only while the picker exists.
    void pickFromScreen();

    // How a palette swatch is drawn now: its scale (1.0, 1.15 when selected) and its white dot's
    // (0 without a dot, 1 in full). A tap or a pick moves both on a spring; a spring passes its end
    // a little before it settles.
    qreal swatchScale(size_t index) const;
    qreal swatchDotScale(size_t index) const;
    // The swatch's running change of look (tests drive its time); none when it is not a swatch.
    QVariantAnimation* swatchTransition(size_t index) const;

    // Shows the selection as it is now, at once: for a selection changed from outside.
    void refresh();

private:
    friend class XQUIColorSwatch;
    bool isNormal() const { return m_size == XQUIColorPalettePickerSize::normal; }
    void choose(const QColor& color, double springResponse);
    // Brings the custom swatch and every swatch's look to the selection, on the motion or at once.
    void showSelection(const std::optional<XQUIStyle::Motion>& motion);

    std::optional<QString> m_label;
    XQBinding<QColor> m_selection;
    std::vector<QColor> m_palette;
    XQUIColorPalettePickerSize m_size;
    qreal m_labelWidth;
    XQUILabelColumn* m_labelColumn = nullptr;
    QScrollArea* m_scroll = nullptr;
    std::vector<XQUIColorSwatch*> m_swatches;
    QWidget* m_custom = nullptr;
    QWidget* m_eyedropper = nullptr;
    XQScreenColorSampler::Factory m_samplerFactory;
};
