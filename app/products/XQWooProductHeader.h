#pragma once

#include <QString>
#include <QWidget>
#include <cstdint>
#include <optional>

class QLabel;
class QLineEdit;
class QToolButton;
class QVariantAnimation;
class XQUIAnimatedValue;
class XQUIFlowLayout;
namespace xq::products {
class RingView;
} // namespace xq::products

// The header of the product detail: the counter pills (orders, items, stock), the sales target
// with its field and ring, the gross and net revenue, and the analytics and edit buttons.
//
// Its three groups (the pills, the target, the revenue with the buttons) stand on one line when
// they fit; else the revenue and buttons go under the pills and target, and at the narrowest the
// target moves under the pills too. The header is never wider than its widest group, so nothing
// of it is cut or reachable only sideways at the smallest window.
class XQWooProductHeader : public QWidget {
    Q_OBJECT
public:
    explicit XQWooProductHeader(QWidget* parent = nullptr);
    ~XQWooProductHeader() override;

    void setCounters(int64_t orders, int64_t items, std::optional<int64_t> stock);
    // The stored target in the field (unless the user is typing in it) and the ring: shown only
    // for a target above 0, with `progress` and its text.
    void setTarget(std::optional<int64_t> target, std::optional<std::pair<double, QString>> ring);
    void setRevenue(const QString& gross, const QString& net);
    // The analytics toggle filled with the accent colour and its symbol white while the panel is
    // shown, else a faint accent circle with an accent symbol. The colours go from one to the other
    // on the panel's spring (ChartsPanelSlot::motion()); at once with animations off.
    void setChartsShown(bool shown);
    // How far the toggle's colours have gone towards "shown", 0 to 1.
    qreal chartsToggleFill() const;
    // The toggle's colour change (tests drive its time).
    QVariantAnimation* chartsToggleTransition() const;
    // Ends an edit of the target field under way as Return does (targetCommitted() or
    // targetRefused() when it was changed). The header does so itself when it goes off screen with
    // its screen or window (not when the window is only minimised).
    void commitTarget();
    // The typed text goes and the stored target shows again (Escape in the field, which then also
    // tells targetEditDropped()).
    void dropTargetEdit();
    // Shows a target typed before (one refused, brought back with its screen) as typed: it stays
    // until it is stored, refused again or dropped.
    void showTypedTarget(const QString& text);

    // A target as typed: a whole number of units, its marks read as in an amount
    // (xq::readTypedAmount): "1.500" could group thousands or be a decimal point and is refused
    // with both readings, "1.500.000" is a million; 0 and a target below zero are targets as
    // typed; anything else that is no whole number is refused with the reason. An empty (or
    // blank) text is neither: nothing is stored.
    struct TypedTarget {
        std::optional<qint64> value;
        QString refusal;
    };
    static TypedTarget readTarget(const QString& text);

    QLabel* ordersValue() const { return m_ordersValue; }
    QLabel* itemsValue() const { return m_itemsValue; }
    QWidget* stockPill() const { return m_stockPill; }
    QLabel* stockValue() const { return m_stockValue; }
    QLineEdit* targetField() const { return m_targetField; }
    xq::products::RingView* targetRing() const { return m_ring; }
    QLabel* grossLabel() const { return m_gross; }
    QLabel* netLabel() const { return m_net; }
    QToolButton* chartsToggle() const { return m_chartsToggle; }
    QToolButton* editButton() const { return m_editButton; }
    // How many lines the groups take at the present width (1 to 3).
    int lineCount() const;

signals:
    // The user ended an edit of the target field after changing it: the number read, or nothing
    // when the text is no number (the stored target stays).
    void targetCommitted(std::optional<qint64> value);
    // The user ended an edit of the target field with a text that is no target: the text and why.
    // The stored target stays; the field keeps the text, to be corrected, until it is stored,
    // dropped (Escape) or typed again.
    void targetRefused(const QString& text, const QString& reason);
    // Escape dropped the typed text: the stored target shows again.
    void targetEditDropped();
    void chartsToggled();
    void editRequested();

protected:
    void paintEvent(QPaintEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // The target field as wide as its figure needs in its font.
    void fitTargetField();

    XQUIFlowLayout* m_layout = nullptr;
    QLabel* m_ordersValue = nullptr;
    QLabel* m_itemsValue = nullptr;
    QWidget* m_stockPill = nullptr;
    QLabel* m_stockIcon = nullptr;
    QLabel* m_stockValue = nullptr;
    QLineEdit* m_targetField = nullptr;
    // The stored target as the field shows it when no edit is under way.
    QString m_targetText;
    xq::products::RingView* m_ring = nullptr;
    QLabel* m_gross = nullptr;
    QLabel* m_net = nullptr;
    QToolButton* m_chartsToggle = nullptr;
    XQUIAnimatedValue* m_chartsFill = nullptr;
    QToolButton* m_editButton = nullptr;
};
