#pragma once

// What a decoded record takes in memory: its own size and every heap block it owns, each counted
// as the block glibc's malloc hands out for it (the bytes asked for and its 8-byte header, rounded
// up to 16, at least 32). A list's memory budget (XQWooPaging) counts its records this way, so
// a record costs what it takes whatever its text: {"id":7} is 10 bytes of text and an order of
// about 930 bytes.
//
// xq::footprint::bytes(record) works for every record of the shop (products, orders and what
// they hold) and for texts, optionals, vectors and maps of them. A record type of another library
// joins by declaring `std::size_t xqOwnedBytes(const Record&)` (the heap it owns, without its own
// size) beside the type, where argument-dependent lookup finds it.

#include <cstddef>
#include <map>
#include <optional>
#include <string>
#include <type_traits>
#include <vector>

struct XQWooProduct;
struct XQWooOrder;
struct XQWooLineItem;
struct XQWooMetaData;
struct XQWooBilling;
struct XQWooBillingAddress;
struct XQWooShippingAddress;
struct XQWooSerialNumber;

// The heap each record owns, without its own size (see xq::footprint::bytes).
std::size_t xqOwnedBytes(const XQWooProduct& product);
std::size_t xqOwnedBytes(const XQWooOrder& order);
std::size_t xqOwnedBytes(const XQWooLineItem& item);
std::size_t xqOwnedBytes(const XQWooMetaData& entry);
std::size_t xqOwnedBytes(const XQWooBilling& billing);
std::size_t xqOwnedBytes(const XQWooBillingAddress& address);
std::size_t xqOwnedBytes(const XQWooShippingAddress& address);
std::size_t xqOwnedBytes(const XQWooSerialNumber& serial);

namespace xq::footprint {

// The bytes glibc's malloc takes for a block of `size` bytes (nothing for none).
constexpr std::size_t block(std::size_t size) {
    if (size == 0)
        return 0;
    const std::size_t chunk = (size + 8 + 15) & ~std::size_t(15);
    return chunk < 32 ? 32 : chunk;
}

// A red-black tree node of std::map: its colour and three links, then the pair.
inline constexpr std::size_t mapNodeHeader = 32;

template <class T> struct IsOptional : std::false_type {};
template <class T> struct IsOptional<std::optional<T>> : std::true_type {};
template <class T> struct IsVector : std::false_type {};
template <class T, class A> struct IsVector<std::vector<T, A>> : std::true_type {};
template <class T> struct IsMap : std::false_type {};
template <class K, class V, class C, class A> struct IsMap<std::map<K, V, C, A>> : std::true_type {};

// The heap the value owns, without its own size.
template <class T> std::size_t owned(const T& value) {
    if constexpr (std::is_arithmetic_v<T> || std::is_enum_v<T>) {
        return 0;
    } else if constexpr (std::is_same_v<T, std::string>) {
        // A text within the string's own buffer (15 bytes in libstdc++) owns no block.
        const bool local = value.data() >= reinterpret_cast<const char*>(&value) &&
                           value.data() < reinterpret_cast<const char*>(&value) + sizeof value;
        return local ? 0 : block(value.capacity() + 1);
    } else if constexpr (IsOptional<T>::value) {
        return value ? owned(*value) : 0;
    } else if constexpr (IsVector<T>::value) {
        std::size_t total = block(value.capacity() * sizeof(typename T::value_type));
        for (const auto& element : value)
            total += owned(element);
        return total;
    } else if constexpr (IsMap<T>::value) {
        std::size_t total = 0;
        for (const auto& [key, mapped] : value)
            total += block(mapNodeHeader + sizeof(typename T::value_type)) + owned(key) + owned(mapped);
        return total;
    } else {
        return xqOwnedBytes(value); // the record's own, found by argument-dependent lookup
    }
}

// What the value takes: its own size and the heap it owns.
template <class T> std::size_t bytes(const T& value) {
    return sizeof(T) + owned(value);
}

} // namespace xq::footprint
