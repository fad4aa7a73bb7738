#pragma once

#include "XQNet.h"
#include "XQWooOrder.h"
#include "XQWooPaging.h"
#include "XQWooProduct.h"
#include "XQWooProductDraft.h"
#include "XQWooRequest.h"

#include <cstdint>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string>
#include <vector>

// One WooCommerce shop: who it is (id, title), where it is (serverUrl) and how to sign in
// (the REST consumer pair and an optional WordPress pair). A value record; records are told
// apart by id alone, so it has no equality of its own.
struct XQWoo {
    // A credential pair, kept exactly as entered (empty texts allowed).
    struct User {
        std::string user;
        std::string hidden;

        // The Authorization header value of the pair, or nothing when none can be made.
        std::optional<xq::XQNet::Value> value() const;
        // "user:hidden".
        std::string field() const;
    };

    std::string id;
    std::string title;
    // Used verbatim as the prefix of every request URL: no slash is added or removed.
    std::string serverUrl;
    User user;
    std::optional<User> wpUser;

    // The record carries exactly the id given. The WordPress pair is set only when both of
    // its texts are given (empty texts included); with either missing there is none.
    XQWoo(std::string id, std::string title, std::string serverUrl, std::string userKey,
          std::string hiddenUser, std::optional<std::string> wpUserKey,
          std::optional<std::string> wpUserHidden);

    // The record the library makes when it has none: a fresh id, the title "XQWoo", no server
    // URL, an empty consumer pair and no WordPress pair.
    static XQWoo placeholder();

    // Whether the record names a server at all: an address that is empty or only blanks (a shop
    // just added) asks nothing of anyone.
    bool hasAddress() const;
    // What the screens say where a shop without an address cannot do what was asked, in the
    // window's own names for where the address goes.
    static constexpr const char* noAddressTitle = "This store has no address.";
    static constexpr const char* noAddressHelp =
        "Add its Server URL with the Settings button of its row in the sidebar.";

    // The REST operations (paged downloads, media upload, product writes) read the fields and
    // never change them; they live in their own sources (XQWooRest.cpp) and send through the
    // door of XQWooRequest.h (the transport: XQNet unless a test hands in another). The start…
    // ones return at once and hand their outcome to a completion on the pool (xq::Queue, in the
    // line `priority` gives), holding no thread while the shop is waited for; the others block
    // until the shop has answered, for callers that are not tasks of the pool.
    void startProductPages(std::function<void(XQWooPages<XQWooProduct>)> done,
                           const XQWooTransport& transport = {}, const XQWooPaging& paging = {},
                           xq::Queue::Priority priority = xq::Queue::Priority::normal) const;
    void startOrderPages(std::optional<int64_t> forProduct, std::function<void(XQWooPages<XQWooOrder>)> done,
                         const XQWooTransport& transport = {}, const XQWooPaging& paging = {},
                         xq::Queue::Priority priority = xq::Queue::Priority::normal) const;
    void startUploadMedia(std::string imageData, const std::string& filename, const std::string& mimeType,
                          std::function<void(XQWooReply<int64_t>)> done, const XQWooTransport& transport = {},
                          xq::Queue::Priority priority = xq::Queue::Priority::normal) const;
    void startCreateProduct(const XQWooProductDraft& draft,
                            std::function<void(XQWooReply<XQWooProduct>)> done,
                            const XQWooTransport& transport = {},
                            xq::Queue::Priority priority = xq::Queue::Priority::normal) const;
    void startUpdateProduct(int64_t id, const XQWooProductDraft& draft,
                            std::function<void(XQWooReply<XQWooProduct>)> done,
                            const XQWooTransport& transport = {},
                            xq::Queue::Priority priority = xq::Queue::Priority::normal) const;

    // Every product, 25 to a page; nothing on any failure.
    std::optional<std::vector<XQWooProduct>> productList() const;
    // The same with the answer that ended it, for a failure's reason. A list whose pages pass
    // the paging's budget (XQWooPaging::defaultBudgetBytes unless given), or with a page of more
    // than the 25 products asked for, gives nothing.
    XQWooPages<XQWooProduct> productPages(const XQWooTransport& transport = {},
                                          const XQWooPaging& paging = {}) const;
    // Every order of the product (of the shop for none), at the server's page size; a page of more
    // than 100 orders (WooCommerce's largest) gives nothing.
    std::optional<std::vector<XQWooOrder>> orderList(std::optional<int64_t> forProduct) const;
    XQWooPages<XQWooOrder> orderPages(std::optional<int64_t> forProduct, const XQWooTransport& transport = {},
                                      const XQWooPaging& paging = {}) const;
    // Units of the product over all its orders, whatever their status; 0 on failure.
    int64_t orderCount(int64_t productId) const;
    // Lower-cased billing e-mails of the product's orders, without repeats; empty on failure.
    std::vector<std::string> email(int64_t forProduct) const;
    // The id of the new media item, uploaded with the WordPress pair when it gives a header
    // value, else with the consumer pair.
    std::optional<int64_t> uploadMedia(const std::string& imageData, const std::string& filename,
                                       const std::string& mimeType) const;
    XQWooReply<int64_t> uploadMediaReply(const std::string& imageData, const std::string& filename,
                                         const std::string& mimeType,
                                         const XQWooTransport& transport = {}) const;
    // The product as the shop answers the create (POST) or the update (PUT) of the draft.
    std::optional<XQWooProduct> createProduct(const XQWooProductDraft& draft) const;
    std::optional<XQWooProduct> updateProduct(int64_t id, const XQWooProductDraft& draft) const;
    XQWooReply<XQWooProduct> createProductReply(const XQWooProductDraft& draft,
                                                const XQWooTransport& transport = {}) const;
    XQWooReply<XQWooProduct> updateProductReply(int64_t id, const XQWooProductDraft& draft,
                                                const XQWooTransport& transport = {}) const;
};

// Coding: {"id", "title", "serverUrl", "user": {"user", "hidden"}, "wpUser"?}. "wpUser" is left
// out when there is none; on decoding, an absent or null "wpUser" gives none.
void from_json(const nlohmann::json& json, XQWoo::User& user);
void to_json(nlohmann::ordered_json& json, const XQWoo::User& user);
void to_json(nlohmann::ordered_json& json, const XQWoo& woo);

// XQWoo has no empty state, so its decoder builds the record rather than filling one in.
namespace nlohmann {
template <> struct adl_serializer<XQWoo> {
    static XQWoo from_json(const json& json);
    static void to_json(ordered_json& json, const XQWoo& woo) { ::to_json(json, woo); }
};
} // namespace nlohmann
