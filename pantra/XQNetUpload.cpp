#include "XQId.h"
#include "XQNet.h"
#include "XQQueue.h"

namespace xq {

namespace {

// A text that may stand inside a quoted header parameter: no control character, no quote and
// no backslash, so that it cannot end the parameter or the header line.
bool isQuotable(const std::string& text) {
    for (unsigned char c : text)
        if (c < 0x20 || c == 0x7F || c == '"' || c == '\\')
            return false;
    return !text.empty();
}

} // namespace

std::optional<XQNet::Request> XQNet::uploadRequest(const std::string& to, std::string_view data,
                                                   const std::string& withFileName,
                                                   const std::string& mimetype) {
    if (!isAcceptedUrl(to) || !isQuotable(withFileName) || !isQuotable(mimetype))
        return std::nullopt;
    try {
        // A random boundary: the bytes of an image cannot be expected to hold it.
        const std::string boundary = "XQBoundary" + XQId::newId();
        Request request;
        request.method = "POST";
        request.url = to;
        request.headers.emplace_back("Content-Type", "multipart/form-data; boundary=" + boundary);
        std::string body;
        body.reserve(data.size() + 256);
        body += "--" + boundary + "\r\n";
        body += "Content-Disposition: form-data; name=\"file\"; filename=\"" + withFileName + "\"\r\n";
        body += "Content-Type: " + mimetype + "\r\n\r\n";
        body.append(data);
        body += "\r\n--" + boundary + "--\r\n";
        request.body = std::move(body);
        request.maxResponseSize = std::size_t(1) << 20; // the answer is a short status
        return request;
    } catch (...) {
        return std::nullopt;
    }
}

bool XQNet::upload(const std::string& to, std::string_view data, const std::string& withFileName,
                   const std::string& mimetype) {
    auto request = uploadRequest(to, data, withFileName, mimetype);
    if (!request)
        return false;
    auto response = perform(*request);
    return response && response->ok();
}

void XQNet::startUpload(const std::string& to, std::string_view data, const std::string& withFileName,
                        const std::string& mimetype, std::function<void(bool)> done,
                        Queue::Priority priority) {
    if (!done)
        return;
    auto request = uploadRequest(to, data, withFileName, mimetype);
    if (!request) {
        Queue::execute(priority, [done = std::move(done)] { done(false); });
        return;
    }
    start(
        std::move(*request),
        [done = std::move(done)](std::optional<Response> response) { done(response && response->ok()); },
        priority);
}

} // namespace xq
