#include "XQWooProductEditorView.h"

#include "XQFolders.h"
#include "XQImageCache.h"
#include "XQMain.h"
#include "XQProductsMetrics.h"
#include "XQQueue.h"
#include "XQRasterFormat.h"
#include "XQSymbol.h"
#include "XQUICapsuleButton.h"
#include "XQUICaptionText.h"
#include "XQUICheckerboard.h"
#include "XQUIDivider.h"
#include "XQUINumberControl.h"
#include "XQUIPlainLabel.h"
#include "XQUISection.h"
#include "XQUISegmentedBar.h"
#include "XQUIStyle.h"
#include "XQUISwitch.h"
#include "XQUITextField.h"
#include "XQWooAmount.h"
#include "XQWooStore.h"

#include <QBuffer>
#include <QCloseEvent>
#include <QDragEnterEvent>
#include <QFile>
#include <QFileInfo>
#include <QFrame>
#include <QHBoxLayout>
#include <QImageReader>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMimeData>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QProgressBar>
#include <QScrollArea>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>

using xq::XMain;

namespace {

QString toQ(const std::optional<std::string>& text) {
    return text ? QString::fromStdString(*text) : QString();
}

} // namespace

// ---- Image well ---------------------------------------------------------------------------------

XQWooProductImageWell::XQWooProductImageWell(std::function<bool(const QList<QUrl>&)> onDrop, QWidget* parent)
    : QWidget(parent), m_onDrop(std::move(onDrop)) {
    setAcceptDrops(true);
    setFixedHeight(kHeight);
    setMinimumWidth(200);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

void XQWooProductImageWell::setNewImage(const QImage& image) {
    m_newImage = image;
    update();
}

void XQWooProductImageWell::setImageCache(XQImageCache* cache) {
    m_cache = cache;
}

void XQWooProductImageWell::setExistingImageUrl(const std::optional<std::string>& url) {
    const quint64 request = ++m_existingRequest; // an answer for an earlier address is dropped
    m_hasExistingUrl = false;
    m_existingLoading = false;
    m_existingFailed = false;
    m_existingImage = QImage();
    if (url) {
        QUrl parsed(QString::fromStdString(*url), QUrl::StrictMode);
        if (parsed.isValid() && !parsed.scheme().isEmpty()) {
            m_hasExistingUrl = true;
            m_existingLoading = true;
            // Through the shared image cache, as the product rows: only http(s), with its size
            // and pixel limits, fetched and decoded off the window's thread. Anything else (a
            // local file, a pipe) comes back as no image.
            XQImageCache& cache = m_cache ? *m_cache : XQImageCache::shared();
            cache.request(parsed.toString(QUrl::FullyEncoded), this, [this, request](const QImage& image) {
                if (request != m_existingRequest)
                    return;
                m_existingLoading = false;
                m_existingFailed = image.isNull();
                m_existingImage = image;
                update();
            });
        }
    }
    update();
}

XQWooProductImageWell::Content XQWooProductImageWell::content() const {
    if (!m_newImage.isNull())
        return Content::newImage;
    if (m_hasExistingUrl) {
        if (m_existingLoading)
            return Content::loadingExisting;
        return m_existingFailed ? Content::existingFailed : Content::existingImage;
    }
    return Content::placeholder;
}

void XQWooProductImageWell::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    QPainterPath path;
    path.addRoundedRect(box, kRadius, kRadius);
    // The checkerboard first, clipped to the rounded box; the box and the content go over it.
    p.save();
    p.setClipPath(path);
    XQUICheckerboard::draw(p, QSizeF(size()), kCheckerSide, XQUIStyle::color(XQUIColor::white),
                           XQUIStyle::color(XQUIColor::gray, 0.3, this));
    p.restore();
    QColor accent = XQUIStyle::color(XQUIColor::accent, this);
    p.fillPath(path, m_isDropTarget ? XQUIStyle::withOpacity(accent, 0.2)
                                    : XQUIStyle::color(XQUIColor::black, 0.05));
    QPen pen(m_isDropTarget ? accent : XQUIStyle::color(XQUIColor::gray, 0.3, this), 1);
    pen.setDashPattern({5, 5});
    p.setPen(pen);
    p.drawPath(path);

    auto drawImage = [&](const QImage& image) {
        QSizeF size = image.size();
        size.scale(QSizeF(width(), kImageHeight), Qt::KeepAspectRatio);
        QRectF target(QPointF((width() - size.width()) / 2, (height() - size.height()) / 2), size);
        p.save();
        p.setClipPath(path);
        p.drawImage(target, image);
        p.restore();
    };
    auto drawSymbol = [&](const QString& name, const std::optional<QString>& caption) {
        QColor grey = XQUIStyle::color(XQUIColor::gray, this);
        const int side = 34;
        QFont captionFont = XQUIStyle::font(XQUITextStyle::caption, this);
        int captionHeight = caption ? QFontMetrics(captionFont).height() + 4 : 0;
        int top = (height() - side - captionHeight) / 2;
        // A soft backing keeps the grey symbol and caption readable over the checkerboard.
        int backingWidth = caption ? QFontMetrics(captionFont).horizontalAdvance(*caption) + 24 : side + 16;
        QRectF backing((width() - backingWidth) / 2.0, top - 8, backingWidth, side + captionHeight + 16);
        p.setPen(Qt::NoPen);
        p.setBrush(XQUIStyle::color(XQUIColor::controlBackground, 0.9, this));
        p.drawRoundedRect(backing, 8, 8);
        XQSymbol::icon(name, grey).paint(&p, QRect((width() - side) / 2, top, side, side));
        if (caption) {
            p.setFont(captionFont);
            p.setPen(grey);
            p.drawText(QRect(0, top + side + 4, width(), captionHeight), Qt::AlignHCenter | Qt::AlignTop,
                       *caption);
        }
    };

    switch (content()) {
    case Content::newImage:
        drawImage(m_newImage);
        break;
    case Content::existingImage:
        drawImage(m_existingImage);
        break;
    case Content::loadingExisting: {
        p.setPen(XQUIStyle::color(XQUIColor::gray, this));
        p.setFont(XQUIStyle::font(XQUITextStyle::caption, this));
        p.drawText(rect(), Qt::AlignCenter, tr("Loading…"));
        break;
    }
    case Content::existingFailed:
        drawSymbol("photo", std::nullopt);
        break;
    case Content::placeholder:
        drawSymbol("photo.badge.plus", QStringLiteral("Drop image here"));
        break;
    }
}

static bool hasFileUrl(const QMimeData* mime) {
    if (!mime || !mime->hasUrls())
        return false;
    for (const QUrl& url : mime->urls())
        if (url.isLocalFile())
            return true;
    return false;
}

void XQWooProductImageWell::setDropTarget(bool on) {
    if (m_isDropTarget == on)
        return;
    m_isDropTarget = on;
    update();
}

void XQWooProductImageWell::dragEnterEvent(QDragEnterEvent* event) {
    if (hasFileUrl(event->mimeData())) {
        event->acceptProposedAction();
        setDropTarget(true);
    }
}

void XQWooProductImageWell::dragMoveEvent(QDragMoveEvent* event) {
    if (hasFileUrl(event->mimeData()))
        event->acceptProposedAction();
}

void XQWooProductImageWell::dragLeaveEvent(QDragLeaveEvent*) {
    setDropTarget(false);
}

void XQWooProductImageWell::dropEvent(QDropEvent* event) {
    setDropTarget(false);
    if (!hasFileUrl(event->mimeData()))
        return;
    QList<QUrl> files;
    for (const QUrl& url : event->mimeData()->urls())
        if (url.isLocalFile())
            files.push_back(url);
    if (m_onDrop && m_onDrop(files))
        event->acceptProposedAction();
}

// ---- Editor -------------------------------------------------------------------------------------

XQWooProductEditorView* XQWooProductEditorView::open(QWidget* parent, std::shared_ptr<XQWooStore> store,
                                                     std::optional<XQWooProduct> product) {
    auto* editor = new XQWooProductEditorView(std::move(store), std::move(product), parent);
    editor->setAttribute(Qt::WA_DeleteOnClose);
    editor->setWindowModality(parent ? Qt::WindowModal : Qt::ApplicationModal);
    editor->show();
    return editor;
}

XQWooProductEditorView::XQWooProductEditorView(std::shared_ptr<XQWooStore> store,
                                               std::optional<XQWooProduct> editingProduct, QWidget* parent)
    : XQUISavingSheet(parent), m_store(std::move(store)), m_editingProduct(std::move(editingProduct)) {
    setWindowTitle(titleText());
    setLeastSize(QSize(500, 600));
    build();
    refreshState();
}

XQWooProductEditorView::~XQWooProductEditorView() {
    *m_alive = false;
}

QString XQWooProductEditorView::titleText() const {
    return m_editingProduct ? QStringLiteral("Edit Product") : QStringLiteral("Create Product");
}

QString XQWooProductEditorView::failureText() const {
    return m_failure;
}

QLabel* XQWooProductEditorView::priceRefusalLabel() const {
    return m_priceRefusal;
}

xq::TypedAmount XQWooProductEditorView::typedPrice() const {
    // The price the field was filled with, as the shop wrote it, goes back unchanged in value.
    return xq::readTypedAmount(m_form.price.toStdString(), "\u20AC", m_form.priceFilledWith);
}

QWidget* XQWooProductEditorView::formArea() const {
    return m_scroll;
}

bool XQWooProductEditorView::isSaveEnabled() const {
    return !m_isSaving && !m_form.name.isEmpty();
}

void XQWooProductEditorView::build() {
    auto* header = new QHBoxLayout;
    header->setContentsMargins(16, 12, 16, 12);
    auto* title = new XQUIPlainLabel(titleText(), this);
    title->setFont(XQUIStyle::font(XQUITextStyle::title2, QFont::Bold, this));
    header->addWidget(title);
    header->addStretch(1);
    aboveForm()->addLayout(header);
    aboveForm()->addWidget(new XQUIDivider(this));

    m_scroll = XQUISheet::form();
    m_scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    auto* content = new QWidget;
    auto* sections = new QVBoxLayout(content);
    sections->setContentsMargins(16, 16, 16, 16);
    sections->setSpacing(12);

    auto text = [this](QString Form::*field) {
        return XQBinding<QString>(
            this, [this, field] { return m_form.*field; },
            [this, field](const QString& v) {
                m_form.*field = v;
                refreshState();
            });
    };
    auto flag = [this](bool Form::*field) {
        return XQBinding<bool>(
            this, [this, field] { return m_form.*field; },
            [this, field](const bool& v) {
                m_form.*field = v;
                refreshState();
            });
    };
    // The labels' column: 100 points of a 13-point body, or wider when a label needs it in the
    // current font, so that no label is cut and the fields line up.
    const QFontMetrics labelMetrics(XQUIStyle::font(XQUITextStyle::caption, this));
    int labelWidth = xq::products::designPixels(100, this);
    for (const char* label : {"Title", "Image", "Short Description", "Description", "Price", "Quantity"})
        labelWidth = std::max(labelWidth, labelMetrics.horizontalAdvance(QString::fromLatin1(label)) + 4);
    // The texts are a person's words; the price is a value, whose outer blanks are no part of it.
    auto field = [labelWidth](const QString& label, XQBinding<QString> binding,
                              XQUITextFieldKind kind = XQUITextFieldKind::text) {
        return new XQUITextField(label, std::move(binding),
                                 XQUITextFieldOptions{.size = XQUITextFieldSize::small,
                                                      .labelWidth = qreal(labelWidth),
                                                      .kind = kind});
    };
    auto section = [&](const QString& name, std::initializer_list<QWidget*> widgets) {
        sections->addWidget(XQUISection::ofRows(name, XQUISectionSize::small, widgets));
    };

    // General Info: the title and the image row.
    m_nameField = field("Title", text(&Form::name));
    auto* imageRow = new QWidget;
    auto* imageLayout = new QHBoxLayout(imageRow);
    imageLayout->setContentsMargins(0, 4, 0, 4);
    imageLayout->setAlignment(Qt::AlignTop);
    auto* imageLabel = new XQUIPlainLabel(QStringLiteral("Image"));
    imageLabel->setFont(XQUIStyle::font(XQUITextStyle::caption, imageLabel));
    XQUIStyle::setTextColor(imageLabel, XQUIStyle::color(XQUIColor::secondary, imageLabel));
    imageLabel->setFixedWidth(labelWidth);
    imageLabel->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    imageLayout->addWidget(imageLabel, 0, Qt::AlignTop);
    m_well = new XQWooProductImageWell([this](const QList<QUrl>& urls) { return handleDrop(urls); });
    imageLayout->addWidget(m_well, 1);
    section("General Info", {m_nameField, imageRow});

    m_shortDescriptionField = field("Short Description", text(&Form::shortDescription));
    m_descriptionField = field("Description", text(&Form::description));
    section("Descriptions", {m_shortDescriptionField, m_descriptionField});

    m_priceField = field("Price", text(&Form::price), XQUITextFieldKind::value);
    // Under the price, why its text is no amount (after a Save that it stopped); gone once the
    // price is edited.
    m_priceRefusal = new XQUICaptionMessage(XQUIColor::destructive, QMargins(), this);
    // Under the field's box (its label column and the room after it): an indent, which the move
    // into the section keeps (a frame's contents margins are set anew when its parent changes).
    m_priceRefusal->setIndent(labelWidth + 6);
    m_priceRefusal->setObjectName(QStringLiteral("priceRefusal"));
    connect(m_priceField->lineEdit(), &QLineEdit::textEdited, m_priceRefusal,
            [this] { m_priceRefusal->setMessage({}); });
    m_virtualSwitch = new XQUISmallSwitch("Virtual Product", flag(&Form::isVirtual), XQUISwitchSize::small);
    section("Pricing & Type", {m_priceField, m_priceRefusal, m_virtualSwitch});

    m_statusBar = new XQUISegmentedBar(
        std::nullopt, {"Published", "Draft"},
        XQBinding<QString>(
            this, [this] { return m_form.status == "publish" ? QString("Published") : QString("Draft"); },
            [this](const QString& choice) {
                m_form.status = choice == "Published" ? "publish" : "draft";
                refreshState();
            }),
        XQUISegmentedBarSize::small, labelWidth);
    section("Status", {m_statusBar});

    m_manageStockSwitch =
        new XQUISmallSwitch("Manage Stock", flag(&Form::manageStock), XQUISwitchSize::small);
    m_quantity = new XQUINumberControl(
        "Quantity",
        XQBinding<double>(
            this, [this] { return double(m_form.stockQuantity); },
            [this](const double& value) {
                // A value that is not a finite number of integer size
                // never reaches the quantity; the rest is truncated
                // toward zero.
                if (!std::isfinite(value) || std::fabs(value) >= 9.0e18)
                    return;
                m_form.stockQuantity = int64_t(std::trunc(value));
            }),
        {.rangeLower = 0,
         .rangeUpper = 99999,
         .size = XQUINumberControlSize::small,
         .labelWidth = qreal(labelWidth),
         // 60 points, or what five digits need in the field's font.
         .fieldWidth = qreal(std::max(xq::products::designPixels(60, this),
                                      labelMetrics.horizontalAdvance(QStringLiteral("99999")) + 16)),
         // A count of units, as an amount is read ("1.000.000"; "1.500" refused as ambiguous,
         // "12,9" as no whole number); a stock below zero is the shop's own (backorders).
         .countsUnits = true,
         .readEntry = [](const QString& text) {
             const xq::TypedWholeNumber read =
                 xq::readTypedWholeNumber(text.toStdString(), xq::WholeNumberSign::mayBeBelowZero);
             XQUINumberEntry entry;
             if (read.value)
                 entry.value = double(*read.value);
             entry.refusal = QString::fromStdString(read.refusal);
             return entry;
         }});
    section("Inventory", {m_manageStockSwitch, m_quantity});

    sections->addStretch(1);
    m_scroll->setWidget(content);
    belowForm()->addWidget(new XQUIDivider(this));

    QHBoxLayout* footer = buttonLayout();
    footer->setContentsMargins(16, 10, 16, 10);
    m_progress = new QProgressBar(this);
    m_progress->setRange(0, 0);
    m_progress->setTextVisible(false);
    m_progress->setFixedSize(60, 8);
    footer->addWidget(m_progress);
    footer->addSpacing(8);
    // The shop's reason, shown as the shop wrote it: never read as markup.
    m_failureLabel = new XQUIPlainLabel(QString(), this);
    m_failureLabel->setWordWrap(true);
    XQUIStyle::setTextColor(m_failureLabel, XQUIStyle::color(XQUIColor::destructive, this));
    footer->addWidget(m_failureLabel, 1);
    footer->addStretch(1);
    m_cancel = new XQUICapsuleButton("Cancel", XQUICapsuleButtonStyle::gray(), XQUICapsuleButtonSize::small,
                                     [this] { reject(); });
    m_save = new XQUICapsuleButton("Save", XQUICapsuleButtonStyle::accent(), XQUICapsuleButtonSize::small,
                                   [this] { save(); });
    footer->addWidget(m_cancel);
    footer->addWidget(m_save);
}

void XQWooProductEditorView::refreshState() {
    m_scroll->setEnabled(!m_isSaving);
    m_cancel->setEnabled(!m_isSaving);
    m_save->setEnabled(isSaveEnabled());
    m_progress->setVisible(m_isSaving);
    m_failureLabel->setText(m_failure);
    m_failureLabel->setVisible(!m_failure.isEmpty());
    m_quantity->setVisible(m_form.manageStock);
    m_virtualSwitch->update();
    m_manageStockSwitch->update();
    m_statusBar->update();
}

void XQWooProductEditorView::refreshControls() {
    m_nameField->refresh();
    m_priceField->refresh();
    m_shortDescriptionField->refresh();
    m_descriptionField->refresh();
    m_statusBar->refresh();
    m_quantity->refresh();
    m_well->setExistingImageUrl(m_form.existingImageUrl);
    m_well->setNewImage(m_form.newImage);
    refreshState();
}

void XQWooProductEditorView::loadEditingProduct() {
    if (!m_editingProduct)
        return;
    const XQWooProduct& product = *m_editingProduct;
    m_form.name = QString::fromStdString(product.name);
    const std::optional<std::string>& shopPrice =
        product.regular_price ? product.regular_price : product.price;
    m_form.price = toQ(shopPrice);
    m_form.priceFilledWith = shopPrice.value_or(std::string());
    m_form.shortDescription = toQ(product.short_description);
    m_form.description = toQ(product.description);
    m_form.isVirtual = product.virtual_.value_or(false);
    m_form.status = product.status ? toQ(product.status) : QStringLiteral("publish");
    if (product.stock_quantity) {
        m_form.manageStock = true;
        m_form.stockQuantity = *product.stock_quantity;
    } else if (product.manage_stock.value_or(false)) {
        m_form.manageStock = true;
        m_form.stockQuantity = 0;
    }
    if (!product.images.empty()) {
        m_form.existingImageId = product.images.front().id;
        m_form.existingImageUrl = product.images.front().src;
    }
    refreshControls();
}

std::optional<XQWooProductEditorView::DroppedImage>
XQWooProductEditorView::readDroppedImage(const QString& path) {
    // One descriptor-checked read: a named pipe, a device or a folder gives nothing at once.
    auto bytes = xq::readRegularFile(QFile::encodeName(path).toStdString(), kMaxDroppedImageBytes);
    if (!bytes)
        return std::nullopt;
    DroppedImage dropped;
    dropped.data = QByteArray(bytes->data(), qsizetype(bytes->size()));
    // The reader is chosen by the bytes among the raster formats, never guessed: an SVG could
    // name another local file or a pipe to draw.
    const char* format = xq::rasterImageFormat(std::string_view(bytes->data(), bytes->size()));
    if (!format)
        return std::nullopt;
    QBuffer buffer(&dropped.data);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer, format);
    reader.setAutoDetectImageFormat(false);
    dropped.image = reader.read();
    if (dropped.image.isNull())
        return std::nullopt;
    dropped.filename = QFileInfo(path).fileName();
    return dropped;
}

bool XQWooProductEditorView::handleDrop(const QList<QUrl>& urls) {
    if (urls.isEmpty())
        return false;
    const QUrl url = urls.front();
    if (!url.isLocalFile())
        return true;
    const quint64 drop = ++m_dropCount; // only the latest drop becomes the image
    std::weak_ptr<bool> alive = m_alive;
    // Read and decode on the pool: the window's thread never waits on the file.
    xq::Queue::execute(xq::Queue::Priority::normal, [this, alive, drop, path = url.toLocalFile()] {
        auto dropped = readDroppedImage(path);
        if (!dropped)
            return;
        XMain::execute([this, alive, drop, dropped = std::move(*dropped)] {
            if (alive.expired() || drop != m_dropCount)
                return;
            m_form.newImage = dropped.image;
            m_form.newImageData = dropped.data;
            m_form.newImageFilename = dropped.filename;
            m_well->setNewImage(dropped.image);
        });
    });
    return true;
}

void XQWooProductEditorView::save() {
    if (m_isSaving)
        return;
    // The field being typed in writes its text first, so Save sends what is shown (the quantity
    // too: a click on Save leaves the focus where it is).
    for (XQUITextField* f : {m_nameField, m_priceField, m_shortDescriptionField, m_descriptionField})
        f->commit();
    // A quantity that is no whole number stays in its field with the reason under the row.
    const bool quantityRead = m_quantity->commit() || !m_form.manageStock;
    if (m_form.name.isEmpty())
        return;
    // The price goes out as the shop writes it ("3,50" as "3.5"; an empty one leaves the product
    // without a price). A text that is no amount is refused here, under the field, and so is a
    // quantity that is no whole number: nothing is sent and the sheet keeps every value. Each
    // Save is a new attempt: the shop's word on the last one goes.
    const xq::TypedAmount price = typedPrice();
    m_priceRefusal->setMessage(QString::fromStdString(price.refusal));
    m_failure.clear();
    if (price.isRefused() || !quantityRead) {
        refreshState();
        QWidget* firstRefused = price.isRefused() ? static_cast<QWidget*>(m_priceField->lineEdit())
                                                  : static_cast<QWidget*>(m_quantity->field());
        firstRefused->setFocus(Qt::OtherFocusReason);
        return;
    }
    m_isSaving = true;
    refreshState();

    XQWooProductDraft draft;
    draft.name = m_form.name.toStdString();
    draft.description = m_form.description.toStdString();
    draft.shortDescription = m_form.shortDescription.toStdString();
    draft.isVirtual = m_form.isVirtual;
    draft.price = price.shopText.value_or(std::string());
    if (m_form.manageStock)
        draft.stockQuantity = m_form.stockQuantity;
    draft.status = m_form.status.toStdString();
    std::optional<int64_t> id;
    if (m_editingProduct) {
        id = m_editingProduct->id;
        draft.imageId = m_form.existingImageId;
    }
    std::optional<std::string> data, filename;
    if (m_form.newImageData && m_form.newImageFilename) {
        data = m_form.newImageData->toStdString();
        filename = m_form.newImageFilename->toStdString();
    }

    // The store sends the image and the draft without holding a thread while the shop answers,
    // and tells the outcome on the pool; the result comes back to the main thread, so the window
    // stays live while the image uploads.
    std::weak_ptr<bool> alive = m_alive;
    const quint64 run = saveRun();
    auto saved = [this, alive, run](bool accepted, std::string reason) {
        XMain::execute([this, alive, run, accepted, reason = std::move(reason)] {
            // A save the application's quit abandoned changes nothing of the sheet.
            if (!alive.expired() && saveRun() == run)
                finishSave(accepted, QString::fromStdString(reason));
        });
    };
    if (id)
        m_store->startUpdateProduct(*id, draft, std::move(data), std::move(filename), std::move(saved));
    else
        m_store->startCreateProduct(draft, std::move(data), std::move(filename), std::move(saved));
}

void XQWooProductEditorView::finishSave(bool accepted, const QString& reason) {
    m_isSaving = false;
    if (!accepted)
        m_failure = reason.isEmpty() ? QStringLiteral("The shop did not accept the product.") : reason;
    refreshState();
    emit saveFinished(accepted);
    if (accepted)
        accept();
}

void XQWooProductEditorView::showEvent(QShowEvent* event) {
    XQUISavingSheet::showEvent(event);
    if (!event->spontaneous())
        loadEditingProduct();
}
