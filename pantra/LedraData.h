#pragma once

#include "Ledra.h"

#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace xq {

// Blobs kept in the record store under ids: one record per id in the table `table`, its bytes as
// Base64 in the record's meta64 field. Blocking calls, meant for worker threads; any thread may
// call.
class LedraData {
public:
    struct Result {
        std::string id;
        std::string data; // the blob's bytes
    };

    explicit LedraData(std::shared_ptr<LedraClient> client, std::string table = "LedraData");
    virtual ~LedraData() = default;

    // The blob stored under the id, or nothing (no such id, a record without a readable blob, a
    // store that could not be read).
    virtual std::optional<Result> getData(std::string_view withId) const;
    // Stores the bytes under the id, replacing what was there; whether it was written.
    virtual bool setData(std::string_view withId, std::string_view data) const;

    const std::string& table() const { return m_table; }

private:
    std::shared_ptr<LedraClient> m_client;
    std::string m_table;
};

} // namespace xq
