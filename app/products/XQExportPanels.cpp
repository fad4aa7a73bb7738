#include "XQExportPanels.h"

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
        // A product name may hold a folder separator; it is only a suggestion of a file name.
        QString name = suggestedName;
        name.replace(QLatin1Char('/'), QLatin1Char('-'));
        dialog.selectFile(name + QLatin1Char('.') + extension);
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
        box.exec();
    }

    void openFile(const std::string& path) override {
        QDesktopServices::openUrl(QUrl::fromLocalFile(QString::fromStdString(path)));
    }

    void revealInFolder(const std::string& path) override {
        QDesktopServices::openUrl(
            QUrl::fromLocalFile(QFileInfo(QString::fromStdString(path)).absolutePath()));
    }

private:
    QPointer<QWidget> m_parent;
};
} // namespace

std::shared_ptr<XQExportPanels> XQExportPanels::system(QWidget* parent) {
    return std::make_shared<SystemPanels>(parent);
}
