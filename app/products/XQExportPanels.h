#pragma once

#include <QString>
#include <memory>
#include <optional>
#include <string>

class QWidget;

// What the export buttons ask of the desktop: a save panel, an error message, opening a file and
// revealing one. The application uses the system's; tests hand in their own.
class XQExportPanels {
public:
    virtual ~XQExportPanels() = default;
    // The chosen path, or nothing when the user cancels. `extension` without the dot.
    virtual std::optional<std::string> saveFile(const QString& title, const QString& suggestedName,
                                                const QString& extension) = 0;
    virtual void showError(const QString& title, const QString& message) = 0;
    virtual void openFile(const std::string& path) = 0;
    virtual void revealInFolder(const std::string& path) = 0;

    // File dialogs and message boxes over `parent`, QDesktopServices for opening.
    static std::shared_ptr<XQExportPanels> system(QWidget* parent);
};
