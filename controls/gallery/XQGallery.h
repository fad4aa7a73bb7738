#pragma once

#include <QSize>
#include <QString>
#include <QWidget>
#include <functional>
#include <memory>
#include <vector>

// A named page of the gallery: a function that builds the widgets to show, and an optional step
// that puts them into a state (hover, press, focus, an open popover) once they are on screen and
// returns the widget to capture (the page itself when it returns null).
struct XQGalleryPage {
    QString name;
    std::function<QWidget*()> build;
    std::function<QWidget*(QWidget* page)> prepare;
};

// The pages of xq-gallery. Each UI library offers its pages through one function,
// `void register<Library>Pages(XQGallery&)`, that adds them in the order they are shown; the
// program (gallery/) calls every library's function.
class XQGallery {
public:
    void add(XQGalleryPage page) { m_pages.push_back(std::move(page)); }
    void add(const QString& name, std::function<QWidget*()> build,
             std::function<QWidget*(QWidget*)> prepare = {}) {
        add(XQGalleryPage{name, std::move(build), std::move(prepare)});
    }
    // A page whose step takes it as the type it was built as.
    template <class Page>
    void addTyped(const QString& name, std::function<Page*()> build, std::function<QWidget*(Page*)> prepare) {
        add(name, std::move(build),
            [prepare = std::move(prepare)](QWidget* page) { return prepare(static_cast<Page*>(page)); });
    }
    const std::vector<XQGalleryPage>& pages() const { return m_pages; }

    // Builds a page and shows it as it is rendered: at its full size, on screen, in the state its
    // `prepare` step puts it in. Returns the page; `shot` is set to the widget to capture.
    static std::unique_ptr<QWidget> show(const XQGalleryPage& page, QWidget*& shot);
    // A page laid out in the room a small screen leaves beside the shop list takes at least the
    // size its contents need, as the window then scrolls to show the rest rather than squeeze it.
    static void takeLeastSize(QWidget* page);

    // Renders every page (or those whose names are listed) into <dir>/<name>.png on the current
    // palette; returns the number of files written, or -1 when one could not be written.
    int renderAll(const QString& dir, const QStringList& only = {}) const;

private:
    std::vector<XQGalleryPage> m_pages;
};
