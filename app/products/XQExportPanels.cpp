#include "XQExportPanels.h"

#include "XQUIQuestion.h"

#include <QDesktopServices>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QMessageBox>
#include <QMimeDatabase>
#include <QPointer>
#include <QUrl>

QIcon XQExportIconProvider::icon(const QFileInfo& info) const {
    return QFileIconProvider::icon(info.isDir() ? QFileIconProvider::Folder : QFileIconProvider::File);
}

QString XQExportIconProvider::type(const QFileInfo& info) const {
    if (info.isDir())
        return QFileIconProvider::type(info);
    const QMimeType mime = QMimeDatabase().mimeTypeForFile(info.fileName(), QMimeDatabase::MatchExtension);
    return mime.isDefault() ? QStringLiteral("File") : mime.comment();
}

namespace {
class SystemPanels final : public XQExportPanels {
public:
    explicit SystemPanels(QWidget* parent) : m_parent(parent) {}

    std::optional<std::string> saveFile(const QString& title, const QString& suggestedName,
                                        const QString& extension) override {
        XQExportIconProvider icons; // outlives the dialog
        QFileDialog dialog(m_parent, title, QDir::homePath());
        dialog.setIconProvider(&icons);
        dialog.setAcceptMode(QFileDialog::AcceptSave);
        dialog.setNameFilter(QStringLiteral("*.") + extension);
        dialog.setDefaultSuffix(extension);
        // A product's name is only a suggestion of a file name: never a path, a hidden file or a
        // name the system calls would cut.
        dialog.selectFile(suggestedFileName(suggestedName) + QLatin1Char('.') + extension);
        if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
            return std::nullopt;
        return dialog.selectedFiles().front().toStdString();
    }

    void showError(const QString& title, const QString& message) override {
        // The reason may hold a file's path or a shop's text: shown as written. The headline is
        // repeated in the text, since not every desktop shows a dialog's title.
        QMessageBox box(QMessageBox::Warning, title, title + QStringLiteral("\n\n") + message,
                        QMessageBox::Ok, m_parent);
        box.setTextFormat(Qt::PlainText);
        XQUIQuestion::fit(&box);
        box.exec();
    }

    std::optional<QString> openFile(const std::string& path) override {
        if (QDesktopServices::openUrl(QUrl::fromLocalFile(QString::fromStdString(path))))
            return std::nullopt;
        return QStringLiteral("no program to open it was found");
    }

    std::optional<QString> revealInFolder(const std::string& path) override {
        if (QDesktopServices::openUrl(
                QUrl::fromLocalFile(QFileInfo(QString::fromStdString(path)).absolutePath())))
            return std::nullopt;
        return QStringLiteral("no program to show its folder was found");
    }

private:
    QPointer<QWidget> m_parent;
};
} // namespace

std::shared_ptr<XQExportPanels> XQExportPanels::system(QWidget* parent) {
    return std::make_shared<SystemPanels>(parent);
}

QString XQExportPanels::suggestedFileName(const QString& name) {
    QString cleaned;
    cleaned.reserve(name.size());
    for (const QChar c : name) {
        switch (c.category()) {
        case QChar::Other_Control:       // NUL and the other C0, C1 controls, DEL
        case QChar::Other_Format:        // direction overrides, zero-width characters
        case QChar::Separator_Line:      // U+2028
        case QChar::Separator_Paragraph: // U+2029
            continue;
        default:
            break;
        }
        cleaned += c == QLatin1Char('/') || c == QLatin1Char('\\') ? QLatin1Char('-') : c;
    }
    // No hidden file: every leading dot and blank goes, and the blanks at the end.
    qsizetype start = 0;
    while (start < cleaned.size() && (cleaned[start] == QLatin1Char('.') || cleaned[start].isSpace()))
        ++start;
    cleaned = cleaned.mid(start).trimmed();
    // Room for the extension within a file name's 255 bytes, cut between characters. 200 UTF-16
    // units first (at most 600 bytes), so a huge name costs one pass.
    if (cleaned.size() > 200)
        cleaned.truncate(200);
    if (!cleaned.isEmpty() && cleaned.back().isHighSurrogate())
        cleaned.chop(1);
    while (cleaned.toUtf8().size() > 200) {
        cleaned.chop(1);
        if (!cleaned.isEmpty() && cleaned.back().isHighSurrogate())
            cleaned.chop(1);
    }
    cleaned = cleaned.trimmed();
    return cleaned.isEmpty() ? QStringLiteral("Export") : cleaned;
}
