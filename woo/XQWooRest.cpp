// The REST operations of the shop record: paged reads of products and orders, the aggregates
// over one product's orders, and the writes (media upload, product create and update). The
// start… operations return at once and hand their outcome to a completion on the pool; the
// others block, for callers that are not tasks of the pool. Each reads only the record it is
// called on and reports failure by its result. All of them send through XQWooRequest.

#include "XQText.h"
#include "XQWoo.h"
#include "XQWooCoding.h"

namespace {

// Seconds the door waits for the next byte of a page, in place of the request's default 60. It
// does not bound the whole transfer: a GET also has its own download budget, 300 s unless set.
constexpr int64_t readTimeout = 180;
// Also a wait for the next byte. The whole transfer is bounded apart from it, by 120 s for a
// record and 600 s for an upload unless set.
constexpr int64_t writeTimeout = 60;

// The "id" of the media answer when it is an integral number (12.0 included).
int64_t mediaId(std::string_view body) {
    using namespace xq::coding;
    // Runs as the decoder of both upload calls. Whatever is thrown here is caught by readReply,
    // which turns the 2xx answer into an undecodable one without a value, so callers never see the
    // exception.
    const Json answer = parseText(body);
    requireObject(answer, "media answer");
    const Json* id = member(answer, "id");
    if (!id)
        throw DecodeError(DecodeError::Kind::Missing, "id: missing");
    auto number = asIntegralNumber(*id);
    if (!number)
        throw DecodeError("id: not an integral number");
    return *number;
}

// For product 17 and page 2 the query reads "?&page=2&product=17"; the first item has no name and
// no value, so only its separator shows.
XQWooRequest orderPageRequest(std::optional<int64_t> forProduct, int64_t page) {
    // The orders have always been asked for with an empty first query item ("?&page=1").
    std::vector<XQWooQueryItem> query = {{"", std::nullopt}, {"page", std::to_string(page)}};
    // Without a product the filter is left out and the shop lists the orders of all products.
    if (forProduct)
        query.push_back({"product", std::to_string(*forProduct)});
    XQWooRequest request = XQWooRequest::get("/wp-json/wc/v3/orders", std::move(query));
    request.timeoutSeconds = readTimeout;
    return request; // no per_page: at most 100 a page
}

// The page size must stay the same for every page of one reading, or records would be skipped or
// read twice. With 25 a page, page 3 holds products 51 to 75.
XQWooRequest productPageRequest(int64_t page) {
    XQWooRequest request =
        XQWooRequest::get("/wp-json/wc/v3/products", {{"page", std::to_string(page)}, {"per_page", "25"}});
    request.timeoutSeconds = readTimeout;
    return request;
}

XQWooRequest productRequest(const std::string& method, const std::string& path,
                            const XQWooProductDraft& draft) {
    // The draft is written to JSON here, so the request no longer needs it afterwards. A text that
    // is no UTF-8 does not throw: it marks the request, which the door then refuses without
    // sending.
    XQWooRequest request = XQWooRequest::json(method, path, draft.toJson());
    request.timeoutSeconds = writeTimeout;
    return request;
}

// Blocks until the shop answers. With no decoder given, the body is read strictly as a product, so
// the value is the record the shop sent back, not the draft.
XQWooReply<XQWooProduct> sendProduct(const XQWoo& woo, const std::string& method, const std::string& path,
                                     const XQWooProductDraft& draft, const XQWooTransport& transport) {
    return productRequest(method, path, draft).fetch<XQWooProduct>(woo, transport);
}

} // namespace

void XQWoo::startProductPages(std::function<void(XQWooPages<XQWooProduct>)> done,
                              const XQWooTransport& transport, const XQWooPaging& paging,
                              xq::Queue::Priority priority) const {
    // Later pages are asked for after this call has returned, so the lambda owns copies of the
    // shop record and the transport. Capturing this or a reference instead could leave it pointing
    // at something already gone.
    xqWooStartReadingPages<XQWooProduct>(
        [woo = *this, transport, priority](int64_t page, XQWooPageDone give) {
            xqWooStartPage(productPageRequest(page), woo, std::move(give), transport, priority);
        },
        paging, std::move(done));
}

void XQWoo::startOrderPages(std::optional<int64_t> forProduct,
                            std::function<void(XQWooPages<XQWooOrder>)> done, const XQWooTransport& transport,
                            const XQWooPaging& paging, xq::Queue::Priority priority) const {
    // Copies are captured for the same reason as in startProductPages; the product filter goes
    // along so that each page is asked for with the same query.
    xqWooStartReadingPages<XQWooOrder>(
        [woo = *this, forProduct, transport, priority](int64_t page, XQWooPageDone give) {
            xqWooStartPage(orderPageRequest(forProduct, page), woo, std::move(give), transport, priority);
        },
        paging, std::move(done));
}

void XQWoo::startUploadMedia(std::string imageData, const std::string& filename, const std::string& mimeType,
                             std::function<void(XQWooReply<int64_t>)> done, const XQWooTransport& transport,
                             xq::Queue::Priority priority) const {
    // The bytes are moved into the request body, which spares a second copy of the image. upload()
    // also makes the WordPress pair the first choice for signing.
    XQWooRequest request =
        XQWooRequest::upload("/wp-json/wp/v2/media", std::move(imageData), filename, mimeType);
    request.timeoutSeconds = writeTimeout;
    request.startFetch<int64_t>(*this, std::move(done), transport, mediaId, priority);
}

void XQWoo::startCreateProduct(const XQWooProductDraft& draft,
                               std::function<void(XQWooReply<XQWooProduct>)> done,
                               const XQWooTransport& transport, xq::Queue::Priority priority) const {
    // The draft is already in the body when this returns, so the caller may change or drop it at
    // once. The empty decoder means a strict read as a product.
    productRequest("POST", "/wp-json/wc/v3/products", draft)
        .startFetch<XQWooProduct>(*this, std::move(done), transport, {}, priority);
}

void XQWoo::startUpdateProduct(int64_t id, const XQWooProductDraft& draft,
                               std::function<void(XQWooReply<XQWooProduct>)> done,
                               const XQWooTransport& transport, xq::Queue::Priority priority) const {
    // The id goes into the path: 17 gives "/wp-json/wc/v3/products/17".
    productRequest("PUT", "/wp-json/wc/v3/products/" + std::to_string(id), draft)
        .startFetch<XQWooProduct>(*this, std::move(done), transport, {}, priority);
}

XQWooPages<XQWooOrder> XQWoo::orderPages(std::optional<int64_t> forProduct, const XQWooTransport& transport,
                                         const XQWooPaging& paging) const {
    // Capturing by reference is enough here, unlike in startOrderPages, because the reading is
    // over before this returns. A task of the pool must not call it, as it would hold its thread
    // while the shop is waited for.
    return xqWooReadPages<XQWooOrder>(
        [&](int64_t page) { return xqWooSendPage(orderPageRequest(forProduct, page), *this, transport); },
        paging);
}

XQWooPages<XQWooProduct> XQWoo::productPages(const XQWooTransport& transport,
                                             const XQWooPaging& paging) const {
    return xqWooReadPages<XQWooProduct>(
        [&](int64_t page) { return xqWooSendPage(productPageRequest(page), *this, transport); }, paging);
}

// Keeps only the records. An empty optional means there is no list to use, which differs from a
// list with no products; callers that need the reason use productPages.
std::optional<std::vector<XQWooProduct>> XQWoo::productList() const {
    return productPages().records;
}

std::optional<std::vector<XQWooOrder>> XQWoo::orderList(std::optional<int64_t> forProduct) const {
    return orderPages(forProduct).records;
}

// Adds up units, not orders: two orders with 2 and 3 units of the product give 5. A failed read
// also gives 0, so the result alone cannot tell it from a product without sales.
int64_t XQWoo::orderCount(int64_t productId) const {
    auto orders = orderList(productId);
    if (!orders)
        return 0;
    int64_t units = 0; // held at the limits of int64_t
    for (const auto& order : *orders)
        units = xq::addUnits(units, order.units(productId));
    return units;
}

// Orders without an email are passed over, and a failed read gives an empty list just as a product
// without orders does.
std::vector<std::string> XQWoo::email(int64_t forProduct) const {
    auto orders = orderList(forProduct);
    if (!orders)
        return {};
    std::vector<std::string> emails;
    for (const auto& order : *orders)
        if (auto email = order.email()) // lower-cased, from the billing contact
            emails.push_back(std::move(*email));
    // Since the addresses are lower-cased before they are compared, spellings that differ only in
    // case count as one.
    return xq::removingDuplicates(emails);
}

XQWooReply<int64_t> XQWoo::uploadMediaReply(const std::string& imageData, const std::string& filename,
                                            const std::string& mimeType,
                                            const XQWooTransport& transport) const {
    // The caller keeps its bytes, so the request body is a copy; startUploadMedia takes them over
    // instead.
    XQWooRequest request = XQWooRequest::upload("/wp-json/wp/v2/media", imageData, filename, mimeType);
    request.timeoutSeconds = writeTimeout;
    return request.fetch<int64_t>(*this, transport, mediaId);
}

// Nothing stands for every failure alike, from a refused request to an unreadable id. In the last
// case the shop did answer 2xx, so a blind retry may store the file twice.
std::optional<int64_t> XQWoo::uploadMedia(const std::string& imageData, const std::string& filename,
                                          const std::string& mimeType) const {
    return uploadMediaReply(imageData, filename, mimeType).value;
}

XQWooReply<XQWooProduct> XQWoo::createProductReply(const XQWooProductDraft& draft,
                                                   const XQWooTransport& transport) const {
    return sendProduct(*this, "POST", "/wp-json/wc/v3/products", draft, transport);
}

XQWooReply<XQWooProduct> XQWoo::updateProductReply(int64_t id, const XQWooProductDraft& draft,
                                                   const XQWooTransport& transport) const {
    return sendProduct(*this, "PUT", "/wp-json/wc/v3/products/" + std::to_string(id), draft, transport);
}

// Drops the answer and its reason. Nothing does not prove that no product was created: a 2xx
// answer that does not read as a product ends here too.
std::optional<XQWooProduct> XQWoo::createProduct(const XQWooProductDraft& draft) const {
    return createProductReply(draft).value;
}

std::optional<XQWooProduct> XQWoo::updateProduct(int64_t id, const XQWooProductDraft& draft) const {
    return updateProductReply(id, draft).value;
}
