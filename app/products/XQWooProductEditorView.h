#pragma once

#include "XQUISavingSheet.h"
#include "XQWooAmount.h"
#include "XQWooProduct.h"

#include <QDialog>
#include <QImage>
#include <QList>
#include <QUrl>
#include <QWidget>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

class QLabel;
class QProgressBar;
class QScrollArea;
class XQUICapsuleButton;
class XQUICaptionMessage;
class XQUICheckerboard;
class XQUINumberControl;
class XQUISegmentedBar;
class XQUITextField;
class XQWooStore;
class XQImageCache;

// The image well of the product editor: a checkerboard under a dashed rounded box that shows the
// dropped image, the product's present image or the "Drop image here" placeholder. It accepts
// drags of file URLs and hands a drop's URLs to `onDrop`.
class XQWooProductImageWell : public QWidget {
    Q_OBJECT
public:
    explicit XQWooProductImageWell(std::function<bool(const QList<QUrl>&)> onDrop, QWidget* parent = nullptr);

    enum class Content { placeholder, newImage, loadingExisting, existingImage, existingFailed };

    void setNewImage(const QImage& image);
    // Starts loading the image of that address through the image cache (http and https only);
    // a text that is no URL keeps the placeholder, any other address shows the failed symbol.
    void setExistingImageUrl(const std::optional<std::string>& url);
    // The cache the existing image comes through: the shared one unless set (tests).
    void setImageCache(XQImageCache* cache);
    Content content() const;
    bool isDropTarget() const { return m_isDropTarget; }

    static constexpr int kHeight = 150;
    static constexpr int kImageHeight = 140;
    static constexpr qreal kRadius = 8;
    // The checkerboard's small squares.
    static constexpr qreal kCheckerSide = 10;

    QSize sizeHint() const override { return {300, kHeight}; }

protected:
    void paintEvent(QPaintEvent*) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dragLeaveEvent(QDragLeaveEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    void setDropTarget(bool on);

    std::function<bool(const QList<QUrl>&)> m_onDrop;
    XQImageCache* m_cache = nullptr;
    quint64 m_existingRequest = 0;
    QImage m_newImage;
    QImage m_existingImage;
    bool m_hasExistingUrl = false;
    bool m_existingLoading = false;
    bool m_existingFailed = false;
    bool m_isDropTarget = false;
};

// The sheet that creates a product in the shop ("Create Product") or edits one ("Edit Product").
// Every value goes to the shop only on Save, through the store's create or update, which first
// upload a dropped image to the shop's media library. The sheet closes when the shop accepted
// the product; a failed save keeps the sheet with every value and shows the shop's reason.
// While saving, the form and both buttons (and Escape and Return) do nothing.
class XQWooProductEditorView : public XQUISavingSheet {
    Q_OBJECT
public:
    // The form's values, as the controls write them.
    struct Form {
        QString name;
        QString price;
        // The text the price was filled with from the shop's record, recorded where it is filled:
        // a price still holding it is the shop's own writing (xq::readTypedAmount's `shopText`).
        std::string priceFilledWith;
        QString shortDescription;
        QString description;
        bool isVirtual = false;
        bool manageStock = false;
        int64_t stockQuantity = 0;
        QString status = QStringLiteral("publish");
        std::optional<int64_t> existingImageId;
        std::optional<std::string> existingImageUrl;
        QImage newImage;
        std::optional<QByteArray> newImageData;
        std::optional<QString> newImageFilename;
    };

    // Opens the window-modal sheet over `parent` for the shop of `store`: with no product it
    // creates one, with a product it edits that one. The sheet deletes itself when closed.
    static XQWooProductEditorView* open(QWidget* parent, std::shared_ptr<XQWooStore> store,
                                        std::optional<XQWooProduct> product = std::nullopt);

    XQWooProductEditorView(std::shared_ptr<XQWooStore> store, std::optional<XQWooProduct> editingProduct,
                           QWidget* parent = nullptr);
    ~XQWooProductEditorView() override;

    // Copies the edited product into the form (done each time the sheet is shown).
    void loadEditingProduct();
    // A drop of these URLs on the image well: false for none; else true at once, and the first
    // one, when it is a regular file of at most kMaxDroppedImageBytes that decodes as an image,
    // becomes the new image a moment later (read on the pool, set on the main thread). A later
    // drop wins over an earlier one still being read.
    bool handleDrop(const QList<QUrl>& urls);
    static constexpr std::size_t kMaxDroppedImageBytes = std::size_t(64) << 20;

    struct DroppedImage {
        QImage image;
        QByteArray data;
        QString filename;
    };
    // The image file at `path`, read through the descriptor-checked reader and decoded; blocking
    // (worker threads). Nothing for a file that is not regular, too large, or not an image.
    static std::optional<DroppedImage> readDroppedImage(const QString& path);
    // The Save action: sends the form to the shop without blocking the window.
    void save();

    const Form& form() const { return m_form; }
    QString titleText() const;
    // The shop's reason after a failed save; empty otherwise.
    QString failureText() const;
    bool isSaveEnabled() const;

    XQUITextField* nameField() const { return m_nameField; }
    XQUITextField* priceField() const { return m_priceField; }
    XQUITextField* shortDescriptionField() const { return m_shortDescriptionField; }
    XQUITextField* descriptionField() const { return m_descriptionField; }
    XQUISegmentedBar* statusBar() const { return m_statusBar; }
    XQUINumberControl* quantityControl() const { return m_quantity; }
    XQWooProductImageWell* imageWell() const { return m_well; }
    XQUICapsuleButton* saveButton() const { return m_save; }
    XQUICapsuleButton* cancelButton() const { return m_cancel; }
    QWidget* formArea() const;
    QLabel* failureLabel() const { return m_failureLabel; }
    // The price as xq::readTypedAmount reads it (it may be empty; "€" beside it is taken).
    xq::TypedAmount typedPrice() const;
    // The line under the price that says why its text is no amount; hidden until a Save finds
    // it refused, and again once the price is edited.
    QLabel* priceRefusalLabel() const;

signals:
    // After each save: whether the shop accepted the product.
    void saveFinished(bool accepted);

protected:
    void showEvent(QShowEvent* event) override;
    void submit() override { save(); }
    void saveAbandoned() override { refreshState(); }

private:
    void build();
    void refreshState();
    void refreshControls();
    void finishSave(bool accepted, const QString& reason);

    std::shared_ptr<XQWooStore> m_store;
    std::optional<XQWooProduct> m_editingProduct;
    Form m_form;
    QString m_failure;

    QScrollArea* m_scroll = nullptr;
    XQUITextField* m_nameField = nullptr;
    XQUITextField* m_priceField = nullptr;
    XQUITextField* m_shortDescriptionField = nullptr;
    XQUITextField* m_descriptionField = nullptr;
    QWidget* m_virtualSwitch = nullptr;
    QWidget* m_manageStockSwitch = nullptr;
    XQUISegmentedBar* m_statusBar = nullptr;
    XQUINumberControl* m_quantity = nullptr;
    XQWooProductImageWell* m_well = nullptr;
    QProgressBar* m_progress = nullptr;
    QLabel* m_failureLabel = nullptr;
    XQUICaptionMessage* m_priceRefusal = nullptr;
    XQUICapsuleButton* m_cancel = nullptr;
    XQUICapsuleButton* m_save = nullptr;
    quint64 m_dropCount = 0;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};
