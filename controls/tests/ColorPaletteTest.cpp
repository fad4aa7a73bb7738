#include "GraphicsTestSupport.h"
#include "XQUIColorPalettePicker.h"
#include "XQUIStyle.h"

#include <QPainter>
#include <QPointer>
#include <QVariantAnimation>

namespace {

// A sampler that shows nothing; the test says what the user picked.
class FakeSampler : public XQScreenColorSampler {
public:
    static inline QPointer<FakeSampler> last;
    static inline int made = 0;
    void pick(std::optional<QColor> color) { finish(color); }

protected:
    void begin() override {
        last = this;
        ++made;
    }
};

struct PickerFixture {
    QColor selection;
    int writes = 0;
    std::unique_ptr<XQUIColorPalettePicker> picker;
    PickerFixture(QColor initial, std::vector<QColor> palette = XQUIColorPalettePicker::defaultPalette())
        : selection(initial) {
        picker = std::make_unique<XQUIColorPalettePicker>(QStringLiteral("Colour"),
                                                          XQBinding<QColor>([this] { return selection; },
                                                                            [this](const QColor& c) {
                                                                                selection = c;
                                                                                ++writes;
                                                                            }),
                                                          std::move(palette),
                                                          XQUIColorPalettePickerSize::normal, 60);
        picker->setSamplerFactory([] { return new FakeSampler; });
        showAndWait(*picker);
    }
};

} // namespace

class ColorPaletteTest : public ControlTest {};

TEST_F(ColorPaletteTest, SelectionPicksTheSwatchOrTheCustomOne) {
    const auto& palette = XQUIColorPalettePicker::defaultPalette();
    ASSERT_EQ(palette.size(), 9u);
    struct Case {
        QColor selection;
        std::vector<QColor> palette;
        std::optional<size_t> index;
    };
    const Case cases[] = {
        {palette[0], palette, 0},
        {palette[5], palette, 5},
        // The same colour given another way is the same colour.
        {QColor::fromRgbF(palette[5].redF(), palette[5].greenF(), palette[5].blueF()), palette, 5},
        {QColor(1, 2, 3), palette, std::nullopt},
        {palette[0], {}, std::nullopt},
        {QColor(palette[0].red(), palette[0].green(), palette[0].blue(), 128), palette, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.selection.name(QColor::HexArgb).toStdString());
        PickerFixture f(c.selection, c.palette);
        EXPECT_EQ(f.picker->selectedIndex(), c.index);
        EXPECT_EQ(f.picker->customSwatch()->isVisible(), !c.index.has_value());
        EXPECT_TRUE(f.picker->eyedropper()->isVisible());
    }
}

TEST_F(ColorPaletteTest, TappingASwatchWritesItsColour) {
    const auto& palette = XQUIColorPalettePicker::defaultPalette();
    PickerFixture f(QColor(1, 2, 3));
    EXPECT_TRUE(f.picker->customSwatch()->isVisible());
    QTest::mouseClick(f.picker->swatch(2), Qt::LeftButton);
    EXPECT_EQ(f.selection, palette[2]);
    EXPECT_FALSE(f.picker->customSwatch()->isVisible());
    // The selected swatch again: written again, nothing else changes.
    QTest::mouseClick(f.picker->swatch(2), Qt::LeftButton);
    EXPECT_EQ(f.writes, 2);
    EXPECT_EQ(f.picker->selectedIndex(), 2u);
}

// The standard palette's colours that the application draws elsewhere (a done copy's green, a
// failure's red, a chart's blue) are those same colours, as the dark appearance draws them.
TEST_F(ColorPaletteTest, TheStandardPaletteSharesTheApplicationsNamedColours) {
    QWidget dark;
    dark.setPalette(XQUIStyle::darkPalette());
    const auto& palette = XQUIColorPalettePicker::defaultPalette();
    ASSERT_EQ(palette.size(), 9u);
    const std::pair<size_t, XQUIColor> cases[] = {
        {0, XQUIColor::red},  {1, XQUIColor::orange}, {3, XQUIColor::green},
        {5, XQUIColor::blue}, {6, XQUIColor::purple}, {8, XQUIColor::gray},
    };
    const auto name = [](const QColor& c) { return c.name(QColor::HexArgb).toStdString(); };
    for (const auto& [index, role] : cases) {
        SCOPED_TRACE(index);
        EXPECT_EQ(name(palette[index]), name(XQUIStyle::color(role, &dark)));
    }
    EXPECT_EQ(name(palette[3]), name(XQUIStyle::color(XQUIColor::success, &dark)));
}

// The selected swatch is drawn larger with a white dot in its middle.
TEST_F(ColorPaletteTest, SelectedSwatchShowsTheDot) {
    PickerFixture f(XQUIColorPalettePicker::defaultPalette()[1]);
    const QImage selected = f.picker->swatch(1)->grab().toImage();
    const QImage other = f.picker->swatch(4)->grab().toImage();
    const QPoint c = QRect(QPoint(0, 0), selected.deviceIndependentSize().toSize()).center();
    EXPECT_TRUE(near(selected.pixelColor(c * selected.devicePixelRatio()), Qt::white, 20));
    EXPECT_TRUE(near(other.pixelColor(c * other.devicePixelRatio()),
                     XQUIColorPalettePicker::defaultPalette()[4], 20));
}

// A tap writes the colour at once; the newly chosen swatch grows to 1.15 with its dot and the one
// left shrinks back, on the tap's spring. A pick moves them on its own, slower spring, and a
// selection set from outside shows at once.
TEST_F(ColorPaletteTest, ChosenSwatchGrowsAndTheLeftOneShrinksOnTheSpring) {
    XQUIStyle::setAnimationsEnabled(true);
    const auto& palette = XQUIColorPalettePicker::defaultPalette();
    PickerFixture f(palette[1]);
    EXPECT_EQ(f.picker->swatchTransition(1)->state(), QAbstractAnimation::Stopped);
    EXPECT_DOUBLE_EQ(f.picker->swatchScale(1), 1.15);
    EXPECT_DOUBLE_EQ(f.picker->swatchDotScale(1), 1.0);
    EXPECT_DOUBLE_EQ(f.picker->swatchScale(4), 1.0);

    QWidget* chosen = f.picker->swatch(4);
    const QPointF middle = QRectF(chosen->rect()).center();
    pointer::press(chosen, middle);
    pointer::release(chosen, middle);
    // The selection is the new colour at once, written once.
    EXPECT_EQ(f.selection, palette[4]);
    EXPECT_EQ(f.writes, 1);
    EXPECT_EQ(f.picker->selectedIndex(), 4u);

    const auto centrePixel = [&](size_t index) {
        QWidget* s = f.picker->swatch(index);
        const QImage image = renderWidget(*s);
        return image.pixelColor(QRect(QPoint(0, 0), s->size()).center());
    };
    struct Case {
        size_t index;
        qreal fromScale, toScale;
        qreal fromDot, toDot;
    };
    const Case cases[] = {{4, 1.0, 1.15, 0.0, 1.0}, {1, 1.15, 1.0, 1.0, 0.0}};
    const XQUIStyle::Motion tap = XQUIStyle::spring(0.2, 0.7);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.index);
        QVariantAnimation* spring = f.picker->swatchTransition(c.index);
        ASSERT_NE(spring, nullptr);
        ASSERT_EQ(spring->state(), QAbstractAnimation::Running);
        spring->pause();
        EXPECT_EQ(spring->duration(), tap.durationMs);
        EXPECT_EQ(spring->easingCurve(), tap.curve);

        spring->setCurrentTime(0);
        EXPECT_NEAR(f.picker->swatchScale(c.index), c.fromScale, 1e-9);
        EXPECT_NEAR(f.picker->swatchDotScale(c.index), c.fromDot, 1e-9);
        // The dot is what the middle shows: white with it, the swatch's colour without.
        EXPECT_TRUE(near(centrePixel(c.index), c.fromDot > 0 ? QColor(Qt::white) : palette[c.index], 20));

        spring->setCurrentTime(spring->duration() / 4);
        const qreal scale = f.picker->swatchScale(c.index);
        EXPECT_GT(scale, 1.0);
        EXPECT_LT(scale, 1.15);
        EXPECT_GT(f.picker->swatchDotScale(c.index), 0.0);
        EXPECT_LT(f.picker->swatchDotScale(c.index), 1.0);

        spring->setCurrentTime(spring->duration());
        EXPECT_NEAR(f.picker->swatchScale(c.index), c.toScale, 1e-9);
        EXPECT_NEAR(f.picker->swatchDotScale(c.index), c.toDot, 1e-9);
        EXPECT_TRUE(near(centrePixel(c.index), c.toDot > 0 ? QColor(Qt::white) : palette[c.index], 20));
    }
    // The motion wrote nothing back.
    EXPECT_EQ(f.writes, 1);
    EXPECT_EQ(f.selection, palette[4]);

    // A picked colour: the selected swatch shrinks back on the pick's spring.
    f.picker->pickFromScreen();
    ASSERT_TRUE(FakeSampler::last);
    FakeSampler::last->pick(QColor(10, 20, 30));
    // Delivers the queued write alone, so no animation step runs before the look is read.
    QCoreApplication::sendPostedEvents(f.picker.get(), QEvent::MetaCall);
    ASSERT_EQ(f.selection, QColor(10, 20, 30));
    EXPECT_TRUE(f.picker->customSwatch()->isVisible());
    QVariantAnimation* left = f.picker->swatchTransition(4);
    ASSERT_EQ(left->state(), QAbstractAnimation::Running);
    left->pause();
    const XQUIStyle::Motion pick = XQUIStyle::spring(0.25, 0.7);
    EXPECT_EQ(left->duration(), pick.durationMs);
    EXPECT_EQ(left->easingCurve(), pick.curve);
    left->setCurrentTime(0);
    EXPECT_NEAR(f.picker->swatchScale(4), 1.15, 1e-9);
    left->setCurrentTime(left->duration());
    EXPECT_NEAR(f.picker->swatchScale(4), 1.0, 1e-9);
    EXPECT_NEAR(f.picker->swatchDotScale(4), 0.0, 1e-9);

    // Set from outside: shown at once, with or without a refresh.
    f.selection = palette[7];
    EXPECT_DOUBLE_EQ(f.picker->swatchScale(7), 1.15);
    f.picker->refresh();
    EXPECT_NE(f.picker->swatchTransition(7)->state(), QAbstractAnimation::Running);
    EXPECT_DOUBLE_EQ(f.picker->swatchScale(7), 1.15);
    EXPECT_DOUBLE_EQ(f.picker->swatchDotScale(7), 1.0);
    EXPECT_FALSE(f.picker->customSwatch()->isVisible());
    EXPECT_EQ(f.writes, 2);
}

TEST_F(ColorPaletteTest, EyedropperWritesAPickedColourLater) {
    PickerFixture f(XQUIColorPalettePicker::defaultPalette()[0]);
    const int made = FakeSampler::made;
    QTest::mouseClick(static_cast<QAbstractButton*>(f.picker->eyedropper()), Qt::LeftButton);
    ASSERT_EQ(FakeSampler::made, made + 1);
    ASSERT_TRUE(FakeSampler::last);
    FakeSampler::last->pick(QColor(10, 20, 30));
    // Written by a call queued on the picker, not inside the sampler's handler.
    EXPECT_EQ(f.writes, 0);
    QTest::qWait(0);
    QApplication::processEvents();
    EXPECT_EQ(f.selection, QColor(10, 20, 30));
    EXPECT_TRUE(f.picker->customSwatch()->isVisible());
    // The sampler is gone once it is done.
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_FALSE(FakeSampler::last);

    // A cancel keeps the selection; each press makes a new sampler.
    f.picker->pickFromScreen();
    ASSERT_EQ(FakeSampler::made, made + 2);
    FakeSampler::last->pick(std::nullopt);
    QApplication::processEvents();
    EXPECT_EQ(f.selection, QColor(10, 20, 30));
    EXPECT_EQ(f.writes, 1);
}

TEST_F(ColorPaletteTest, PickerGoneBeforeThePickWritesNothing) {
    auto f = std::make_unique<PickerFixture>(XQUIColorPalettePicker::defaultPalette()[0]);
    QColor* selection = &f->selection;
    f->picker->pickFromScreen();
    QPointer<FakeSampler> sampler = FakeSampler::last;
    ASSERT_TRUE(sampler);
    const QColor before = *selection;
    // Picked, then the picker goes before the queued write runs.
    sampler->pick(QColor(9, 9, 9));
    f->picker.reset();
    QApplication::processEvents();
    EXPECT_EQ(*selection, before);
    // Gone before the pick.
    f->picker =
        std::make_unique<XQUIColorPalettePicker>(std::nullopt, XQBinding<QColor>::to(f->selection),
                                                 std::vector<QColor>{}, XQUIColorPalettePickerSize::small, 0);
    f->picker->setSamplerFactory([] { return new FakeSampler; });
    f->picker->pickFromScreen();
    sampler = FakeSampler::last;
    f->picker.reset();
    sampler->pick(QColor(8, 8, 8));
    QApplication::processEvents();
    EXPECT_EQ(f->selection, before);
}

// The real sampler shows a still of the screen; a click picks the colour under the pointer.
TEST_F(ColorPaletteTest, RealSamplerPicksFromTheScreen) {
    QWidget red;
    red.setAutoFillBackground(true);
    QPalette pal = red.palette();
    pal.setColor(QPalette::Window, QColor(255, 0, 0));
    red.setPalette(pal);
    red.setGeometry(100, 100, 120, 80);
    showAndWait(red);
    QApplication::processEvents();

    std::optional<std::optional<QColor>> result;
    auto* sampler = new XQScreenOverlaySampler;
    QPointer<XQScreenOverlaySampler> guard(sampler);
    sampler->sample([&](std::optional<QColor> c) { result = c; });
    QApplication::processEvents();
    QWidget* overlay = sampler->overlay();
    if (!overlay) {
        // A platform that cannot capture the screen cancels.
        QApplication::processEvents();
        ASSERT_TRUE(result.has_value());
        EXPECT_FALSE(result->has_value());
        GTEST_SKIP() << "this platform cannot capture the screen";
    }
    const QPoint onRed = overlay->mapFromGlobal(red.mapToGlobal(QPoint(60, 40)));
    QTest::mouseClick(overlay, Qt::LeftButton, Qt::NoModifier, onRed);
    ASSERT_TRUE(result.has_value());
    ASSERT_TRUE(result->has_value());
    EXPECT_EQ((*result)->rgb(), QColor(255, 0, 0).rgb());
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_FALSE(guard);

    // Esc cancels.
    result.reset();
    auto* second = new XQScreenOverlaySampler;
    second->sample([&](std::optional<QColor> c) { result = c; });
    ASSERT_NE(second->overlay(), nullptr);
    QTest::keyClick(second->overlay(), Qt::Key_Escape);
    ASSERT_TRUE(result.has_value());
    EXPECT_FALSE(result->has_value());
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}
