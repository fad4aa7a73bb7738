/*
 * Makes names of lower-case hex digits, either from 128 random bits drawn afresh at each call or
 * from the MD5 digest of a text, and keeps no state between calls.
 */
#include "XQId.h"

#include <QByteArray>
#include <QCryptographicHash>
#include <array>
#include <cstdint>
#include <fstream>
#include <random>

namespace xq {

namespace {
std::array<uint64_t, 2> randomWords() {
    std::array<uint64_t, 2> words{};
    std::ifstream urandom("/dev/urandom", std::ios::binary);
    if (urandom.read(reinterpret_cast<char*>(words.data()), sizeof(words)))
        return words;
    // Reached when the device cannot be opened or gives fewer than 16 bytes; the loop overwrites
    // both words whole.
    std::random_device device;
    for (auto& w : words)
        w = (uint64_t(device()) << 32) ^ device();
    return words;
}
} // namespace

std::string XQId::newId(const XQIdOptions& options) {
    static constexpr char hex[] = "0123456789abcdef";
    std::string id(options.prefix);
    // Highest four bits first, leading zeros kept: a word of 0x1F gives fourteen zeros, then "1f".
    for (uint64_t word : randomWords())
        for (int shift = 60; shift >= 0; shift -= 4)
            id.push_back(hex[(word >> shift) & 0xF]);
    id.append(options.suffix);
    return id;
}

std::string XQId::md5(std::string_view text) {
    const QByteArray digest = QCryptographicHash::hash(QByteArrayView(text.data(), qsizetype(text.size())),
                                                       QCryptographicHash::Md5);
    return digest.toHex().toStdString();
}

} // namespace xq
