#pragma once

#include "XQUIStyle.h"

#include <QWidget>
#include <optional>
#include <vector>

class QLabel;

enum class XQUISectionSize { normal, small };

// A titled group box: an optional bold title over a divider, then the content, inside a thin
// rounded outline with no fill. With a title the section takes the full width it is offered;
// without one it is only as wide as its padded content.
class XQUISection : public QWidget {
    Q_OBJECT
public:
    // The section takes ownership of the content.
    XQUISection(std::optional<QString> title, XQUISectionSize size, QWidget* content,
                QWidget* parent = nullptr);
    // A section whose content is the rows, one under the other, 8 pixels apart (a sheet's form).
    static XQUISection* ofRows(std::optional<QString> title, XQUISectionSize size,
                               const std::vector<QWidget*>& rows, QWidget* parent = nullptr);

    std::optional<QString> title() const { return m_title; }
    XQUISectionSize sizeVariant() const { return m_size; }
    QWidget* content() const { return m_content; }
    QLabel* titleLabel() const { return m_titleLabel; }
    QWidget* divider() const { return m_divider; }

protected:
    void paintEvent(QPaintEvent*) override;

private:
    std::optional<QString> m_title;
    XQUISectionSize m_size;
    QWidget* m_content;
    QLabel* m_titleLabel = nullptr;
    QWidget* m_divider = nullptr;
};
