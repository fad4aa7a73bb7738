#pragma once

#include <QWidget>

class QLabel;
class XQUISpinner;

// The label of a refresh button: while loading a small spinner, otherwise the "arrow.clockwise"
// symbol, followed by the text. Symbol, spinner and text are drawn in the label's text colour and
// font, which the capsule button it is given to sets from its fill, so the symbol is as tall as
// the text, like a capsule's own symbol, and reads on every fill in both appearances.
class XQUIRefreshLabel : public QWidget {
    Q_OBJECT
public:
    explicit XQUIRefreshLabel(const QString& text, QWidget* parent = nullptr);

    void setLoading(bool loading);
    bool isLoading() const { return m_loading; }
    XQUISpinner* spinner() const { return m_spinner; }
    QLabel* symbol() const { return m_symbol; }
    QLabel* text() const { return m_text; }

protected:
    void changeEvent(QEvent* event) override;

private:
    void drawSymbol();

    XQUISpinner* m_spinner;
    QLabel* m_symbol;
    QLabel* m_text;
    bool m_loading = false;
};
