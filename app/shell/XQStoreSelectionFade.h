#pragma once

#include "XQUIStyle.h"

#include <QObject>
#include <optional>
#include <string>

// The sidebar's selected fill on its way from one shop's row to another's. The rows are rebuilt
// at every announcement of the store manager, so the fade lives here, beside the list, and each
// row asks it how much of the fill to draw. The selection itself changes at once; only the
// drawing follows it.
class XQStoreSelectionFade : public QObject {
    Q_OBJECT
public:
    explicit XQStoreSelectionFade(QObject* parent = nullptr);

    // What a tap (or an Up or Down key) on a row moves the fill with: a spring of response
    // 0.25 s and damping fraction 0.8.
    static XQUIStyle::Motion tapMotion();

    // The selection went from `from` (none: no row was selected) to `to`: the fill of `to`'s row
    // grows from nothing (at once when `incomingFades` is false, for a row that fades in as a
    // whole) while `from`'s fades away. At once with animations off, or when nothing moves.
    void move(const std::optional<std::string>& from, const std::string& to, const XQUIStyle::Motion& motion,
              bool incomingFades = true);
    // Ends the fade where it was going.
    void finish();

    // How much of the selected fill the row of `id` draws, 0 to 1, given whether its shop is the
    // current one. Outside a fade that is all for the current shop's rows and none for others.
    qreal highlight(const std::string& id, bool selected) const;
    bool isFading() const;
    // The fade under way (tests drive its time).
    QVariantAnimation* animation() { return m_progress.animation(); }

signals:
    // The fill moved: the rows draw again.
    void changed();

private:
    XQUIAnimatedValue m_progress;
    std::optional<std::string> m_from;
    std::string m_to;
    bool m_incomingFades = true;
};
