/*
 * Keeps byte blobs as Base64 text in the records of one table and finds them again by id, handing
 * each call to the shared client. A missing client or an empty id ends a call before the store is
 * asked.
 */
#include "LedraData.h"

#include "XQBase64.h"

namespace xq {

LedraData::LedraData(std::shared_ptr<LedraClient> client, std::string table)
    : m_client(std::move(client)), m_table(std::move(table)) {}

std::optional<LedraData::Result> LedraData::getData(std::string_view withId) const {
    if (!m_client || withId.empty())
        return std::nullopt;
    LedraQuery query;
    query.table = m_table;
    query.id = std::string(withId);
    auto records = m_client->select(query);
    if (!records)
        return std::nullopt;
    // The newest write of the id wins.
    for (auto it = records->rbegin(); it != records->rend(); ++it) {
        // A matching record without meta64 is passed over, so an older one can still answer.
        if (it->id != withId || !it->meta64)
            continue;
        auto bytes = base64Decode(*it->meta64);
        // Text that does not decode ends the search; no older record is tried.
        if (!bytes)
            return std::nullopt;
        return Result{it->id, std::move(*bytes)};
    }
    return std::nullopt;
}

bool LedraData::setData(std::string_view withId, std::string_view data) const {
    if (!m_client || withId.empty())
        return false;
    LedraRecord record;
    record.table = m_table;
    record.id = std::string(withId);
    record.meta64 = base64Encode(data);
    return m_client->newRecord(record, true);
}

} // namespace xq
