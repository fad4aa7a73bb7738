#pragma once

#include <QImage>
#include <QMargins>
#include <QRect>
#include <QString>
#include <QStringList>
#include <QWidget>
#include <optional>

class XQRollingThreeLinesView;
class XQUIAboutWindow;

// An application's about card: its title in a gradient, a picture, three rolling lines of text
// and a copyright line, on a dark backdrop with a soft accent glow, 960 wide. `showWindow` opens
// it in a window of its own; there is at most one such window, and a second request only raises
// it. The window opens centred in its screen's free area with its frame, as large as the card
// where the area holds that, else as large as the area holds, the card scrolling in it. Escape
// closes it.
class XQUIAbout : public QWidget {
    Q_OBJECT
public:
    // Without a copyright text the card shows the default line; an empty text stays empty.
    XQUIAbout(const QString& title, const QImage& image, const QStringList& texts,
              std::optional<QString> copyrightText = std::nullopt, QWidget* parent = nullptr);
    // The picture is the image of that name among the application's resources (":/name"), else
    // the file of that name.
    XQUIAbout(const QString& title, const QString& imageName, const QStringList& texts,
              std::optional<QString> copyrightText = std::nullopt, QWidget* parent = nullptr);

    QString title() const { return m_title; }
    QImage image() const { return m_image; }
    QStringList texts() const { return m_texts; }
    QString copyrightText() const { return m_copyrightText; }
    XQRollingThreeLinesView* rollingLines() const { return m_rolling; }

    static constexpr int kWidth = 960;
    static constexpr int kFallbackHeight = 450;

    // "© <year> <holder> [<version> (<build>)]": the version is the application version (else
    // "1.0"), the build the application's string property "buildNumber" (else "1").
    static QString defaultCopyrightText();
    static QString defaultCopyrightText(int year);
    static QString copyrightHolder();
    static QImage namedImage(const QString& imageName);

    // Opens the about window, or raises the open one (then the arguments are not used). Callable
    // from any thread: the window is made on the main thread, after this returns.
    static void showWindow(const QString& title, const QImage& image, const QStringList& texts,
                           std::optional<QString> copyrightText = std::nullopt);
    static void showWindow(const QString& title, const QString& imageName, const QStringList& texts,
                           std::optional<QString> copyrightText = std::nullopt);
    // The same on the main thread, at once.
    static void presentWindow(const QString& title, const QImage& image, const QStringList& texts,
                              std::optional<QString> copyrightText = std::nullopt);
    // The open about window, or null.
    static XQUIAboutWindow* aboutWindow();
    // The window height for a card's fitting height.
    static int windowHeight(int fittingHeight) { return fittingHeight > 0 ? fittingHeight : kFallbackHeight; }
    // The height the card needs at its fixed width.
    int fittingHeight() const;

protected:
    void paintEvent(QPaintEvent*) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    void build();

    QString m_title;
    QImage m_image;
    QStringList m_texts;
    QString m_copyrightText;
    XQRollingThreeLinesView* m_rolling = nullptr;
    bool m_moving = false;
    QPoint m_grabOffset;
};

// The window that holds an about card (the one XQUIAbout::presentWindow shows, or one of its own,
// not shown). It forgets itself as the open one as soon as it is closed, so a request that follows
// at once builds a new one. The card keeps its width; the window is as large as the card where its
// screen's free area holds it with the frame, else as large as the area holds and the card scrolls
// in it. Escape closes it.
class XQUIAboutWindow : public QWidget {
    Q_OBJECT
public:
    XQUIAboutWindow(const QString& title, const QImage& image, const QStringList& texts,
                    std::optional<QString> copyrightText = std::nullopt);

    XQUIAbout* card() const { return m_card; }
    // Brings the window within `available` with `frame` around it, centred in it: the card's size
    // as far as the area holds it, its least size the same.
    void fitTo(const QRect& available, const QMargins& frame);

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    XQUIAbout* m_card;
};
