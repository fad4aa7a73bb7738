#pragma once

#include <QColor>
#include <QObject>
#include <functional>
#include <optional>

// Lets the user pick one colour from the screen. `sample` shows the sampler; the handler is
// called exactly once, with the picked colour or with nothing when the user cancelled. A sampler
// belongs to itself: it deletes itself after it has called the handler.
class XQScreenColorSampler : public QObject {
    Q_OBJECT
public:
    using Handler = std::function<void(std::optional<QColor>)>;
    using Factory = std::function<XQScreenColorSampler*()>;

    void sample(Handler handler);

    // The sampler over the real screen.
    static XQScreenColorSampler* create();

protected:
    XQScreenColorSampler() = default;
    // Shows whatever lets the user pick; ends with one call of finish().
    virtual void begin() = 0;
    // Hands the result to the handler (once; later calls do nothing) and goes away.
    void finish(std::optional<QColor> color);

private:
    Handler m_handler;
    bool m_finished = false;
};

// The real sampler: a full-screen overlay over a still picture of the screen. A click picks the
// colour under the pointer; Esc cancels. Where the screen cannot be captured (Wayland), the pick
// is cancelled and one line on standard error says why, once per run.
class XQScreenOverlaySampler : public XQScreenColorSampler {
    Q_OBJECT
public:
    XQScreenOverlaySampler() = default;
    ~XQScreenOverlaySampler() override;
    // The overlay while it shows (for tests).
    QWidget* overlay() const;

protected:
    void begin() override;

private:
    class Overlay;
    void overlayGone();
    Overlay* m_overlay = nullptr;
};
