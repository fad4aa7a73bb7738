#pragma once

#include <QFileIconProvider>
#include <QString>
#include <memory>
#include <optional>
#include <string>

class QWidget;

// Icons and type names for the save panel's files from their names alone. The panel's own
// provider reads a file's first bytes to tell its type, and reading some files never ends (a
// path typed into /proc reaches /proc/kmsg), which froze the window.
class XQExportIconProvider final : public QFileIconProvider {
public:
    using QFileIconProvider::icon;
    QIcon icon(const QFileInfo& info) const override;
    QString type(const QFileInfo& info) const override;
};

// What the export buttons ask of the desktop: a save panel, an error message, opening a file and
// revealing one. The application uses the system's; tests hand in their own.
class XQExportPanels {
public:
    virtual ~XQExportPanels() = default;
    // The chosen path, or nothing when the user cancels. `extension` without the dot.
    virtual std::optional<std::string> saveFile(const QString& title, const QString& suggestedName,
                                                const QString& extension) = 0;
    virtual void showError(const QString& title, const QString& message) = 0;
    // Open the file, or reveal its folder; the reason when the desktop could not (no program to
    // open it, say), nothing when it did.
    virtual std::optional<QString> openFile(const std::string& path) = 0;
    virtual std::optional<QString> revealInFolder(const std::string& path) = 0;

    // File dialogs and message boxes over `parent`, QDesktopServices for opening.
    static std::shared_ptr<XQExportPanels> system(QWidget* parent);

    // A name from outside (a product's) as the save panel's suggested file name, without the
    // extension: control and invisible format characters (NUL among them) removed, path
    // separators made dashes, no leading dots (no hidden file) or blanks, at most 200 bytes of
    // UTF-8; "Export" when nothing is left.
    static QString suggestedFileName(const QString& name);
};
