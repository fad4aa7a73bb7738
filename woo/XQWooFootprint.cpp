/*
 * Adds up the heap each shop record owns, as the part of xq::footprint::bytes that lies outside
 * the record itself. The owned template and these overloads call each other: owned hands a record
 * type to its xqOwnedBytes, which calls owned on the members, so nested records are followed all
 * the way down. A record's own size is left out because its holder already counts it, in its
 * sizeof or in a vector's block.
 */
#include "XQWooFootprint.h"

#include "XQWooAddress.h"
#include "XQWooBilling.h"
#include "XQWooLineItem.h"
#include "XQWooMetaData.h"
#include "XQWooOrder.h"
#include "XQWooProduct.h"
#include "XQWooSerialNumber.h"

using xq::footprint::owned;

// Every member that can own heap is named; a member added to a record belongs here too (the
// footprint test compares these counts with what malloc hands out for decoded records).

std::size_t xqOwnedBytes(const XQWooProduct& p) {
    std::size_t total = owned(p.name) + owned(p.status) + owned(p.price) + owned(p.regular_price) +
                        owned(p.permalink) + owned(p.description) + owned(p.short_description);
    // Image has no overload here, so its vector is counted by hand. Capacity is used, not size,
    // because spare slots take memory too.
    total += xq::footprint::block(p.images.capacity() * sizeof(XQWooProduct::Image));
    for (const auto& image : p.images)
        total += owned(image.src);
    return total;
}

std::size_t xqOwnedBytes(const XQWooOrder& o) {
    // An empty optional adds 0, so an order with few fields set costs little beyond its own size.
    return owned(o.date_created) + owned(o.total) + owned(o.payment_method_title) + owned(o.billing) +
           owned(o.billing_address) + owned(o.shipping_address) + owned(o.status) + owned(o.line_items) +
           owned(o.number) + owned(o.currency) + owned(o.payment_method) + owned(o.transaction_id) +
           owned(o.date_paid) + owned(o.customer_note) + owned(o.customer_ip_address) + owned(o.meta_data) +
           owned(o.xq_serial_numbers);
}

std::size_t xqOwnedBytes(const XQWooLineItem& i) {
    return owned(i.name) + owned(i.total) + owned(i.meta_data);
}

std::size_t xqOwnedBytes(const XQWooMetaData& m) {
    return owned(m.key) + owned(m.value) + owned(m.display_key) + owned(m.display_value);
}

std::size_t xqOwnedBytes(const XQWooBilling& b) {
    // A text with capacity 40 asks for 41 bytes and counts as a block of 64; one inside the
    // string's own buffer counts 0.
    return owned(b.first_name) + owned(b.last_name) + owned(b.address_1) + owned(b.address_2) +
           owned(b.city) + owned(b.postcode) + owned(b.email) + owned(b.phone);
}

std::size_t xqOwnedBytes(const XQWooBillingAddress& a) {
    return owned(a.first_name) + owned(a.last_name) + owned(a.company) + owned(a.address_1) +
           owned(a.address_2) + owned(a.city) + owned(a.state) + owned(a.postcode) + owned(a.country) +
           owned(a.email) + owned(a.phone);
}

std::size_t xqOwnedBytes(const XQWooShippingAddress& a) {
    return owned(a.first_name) + owned(a.last_name) + owned(a.company) + owned(a.address_1) +
           owned(a.address_2) + owned(a.city) + owned(a.state) + owned(a.postcode) + owned(a.country);
}

std::size_t xqOwnedBytes(const XQWooSerialNumber& s) {
    // Naming a field that holds a plain number does no harm, as owned gives 0 for arithmetic
    // types, also inside an optional.
    return owned(s.serial_key) + owned(s.expire_date) + owned(s.activation_limit) +
           owned(s.activation_count) + owned(s.status) + owned(s.extra);
}
