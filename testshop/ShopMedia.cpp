// The WordPress media endpoint and the uploads folder it fills.

#include "ShopInternals.h"

namespace xq::testshop {

using namespace internal;

namespace {

std::optional<std::string> filenameFrom(const std::string& disposition) {
    const std::string lower = lowerAscii(disposition);
    size_t pos = lower.find("filename=");
    if (pos == std::string::npos)
        return std::nullopt;
    std::string value = disposition.substr(pos + 9);
    if (!value.empty() && value[0] == '"') {
        size_t end = value.find('"', 1);
        value = value.substr(1, end == std::string::npos ? std::string::npos : end - 1);
    } else {
        value = value.substr(0, value.find(';'));
    }
    // Only the last path component names the file, as WordPress sanitises it.
    value = value.substr(value.find_last_of("/\\") == std::string::npos ? 0 : value.find_last_of("/\\") + 1);
    if (value.empty())
        return std::nullopt;
    return value;
}

} // namespace

HttpReply TestShop::Impl::uploadMedia(const HttpRequest& req) {
    const std::string* auth = req.header("Authorization");
    if (!auth || auth->size() < 6 || !iequals(std::string_view(*auth).substr(0, 6), "Basic "))
        return errorReply(401, "rest_cannot_create",
                          "Sorry, you are not allowed to create posts as this user.");
    const auto decoded = base64Decode(std::string_view(*auth).substr(6));
    const size_t colon = decoded ? decoded->find(':') : std::string::npos;
    if (colon == std::string::npos)
        return errorReply(401, "rest_cannot_create",
                          "Sorry, you are not allowed to create posts as this user.");
    const std::string user = decoded->substr(0, colon);
    std::string password = decoded->substr(colon + 1);
    {
        std::lock_guard lock(dataMutex);
        const bool consumer =
            !consumerKey.empty() && sameSecret(user, consumerKey) && sameSecret(password, consumerSecret);
        if (!consumer) {
            if (wpUser.empty() || user != wpUser)
                return errorReply(401, "invalid_username",
                                  "Unknown username. Check again or try your email address.");
            // Application passwords are shown in groups of four; WordPress ignores the blanks.
            std::erase(password, ' ');
            std::string expected = wpAppPassword;
            std::erase(expected, ' ');
            if (!sameSecret(password, expected))
                return errorReply(401, "incorrect_password",
                                  "The provided password is an invalid application password.");
        }
    }
    if (req.body.empty())
        return errorReply(400, "rest_upload_no_data", "No data supplied.");
    const std::string* ct = req.header("Content-Type");
    if (!ct || ct->empty())
        return errorReply(400, "rest_upload_no_content_type", "No Content-Type supplied.");
    const std::string* cd = req.header("Content-Disposition");
    if (!cd)
        return errorReply(400, "rest_upload_no_content_disposition", "No Content-Disposition supplied.");
    const auto filename = filenameFrom(*cd);
    if (!filename)
        return errorReply(400, "rest_upload_invalid_disposition",
                          "Invalid Content-Disposition supplied. Content-Disposition needs to be formatted "
                          "as `attachment; filename=\"image.png\"` or similar.");

    std::lock_guard lock(dataMutex);
    const int64_t id = nextId++;
    const std::string date = now();
    const std::string stem = filename->substr(0, filename->rfind('.'));
    std::string ext = filename->rfind('.') == std::string::npos ? "" : filename->substr(filename->rfind('.'));
    std::string stored = detail::slugify(stem) + lowerAscii(ext);
    std::string path = "/wp-content/uploads/" + date.substr(0, 4) + "/" + date.substr(5, 2) + "/" + stored;
    for (int n = 1; mediaByPath.count(path); ++n)
        path = "/wp-content/uploads/" + date.substr(0, 4) + "/" + date.substr(5, 2) + "/" +
               detail::slugify(stem) + "-" + std::to_string(n) + lowerAscii(ext);
    const std::string mime = ct->substr(0, ct->find(';'));
    const std::string url = siteUrl() + path;

    Json m;
    m["id"] = id;
    m["date"] = date;
    m["date_gmt"] = date;
    m["guid"] = {{"rendered", url}, {"raw", url}};
    m["modified"] = date;
    m["modified_gmt"] = date;
    m["slug"] = detail::slugify(stem);
    m["status"] = "inherit";
    m["type"] = "attachment";
    m["link"] = siteUrl() + "/" + detail::slugify(stem) + "/";
    m["title"] = {{"raw", stem}, {"rendered", stem}};
    m["author"] = 1;
    m["featured_media"] = 0;
    m["comment_status"] = "open";
    m["ping_status"] = "closed";
    m["template"] = "";
    m["meta"] = Json::array();
    m["permalink_template"] = siteUrl() + "/?attachment_id=" + std::to_string(id);
    m["generated_slug"] = detail::slugify(stem);
    m["description"] = {{"raw", ""}, {"rendered", ""}};
    m["caption"] = {{"raw", ""}, {"rendered", ""}};
    m["alt_text"] = "";
    m["media_type"] = mime.rfind("image/", 0) == 0 ? "image" : "file";
    m["mime_type"] = mime;
    m["media_details"] = {{"filesize", req.body.size()}, {"sizes", Json::object()}};
    m["post"] = nullptr;
    m["source_url"] = url;
    m["missing_image_sizes"] = Json::array();
    m["_links"] = {
        {"self", Json::array({Json{{"href", siteUrl() + "/wp-json/wp/v2/media/" + std::to_string(id)}}})},
        {"collection", Json::array({Json{{"href", siteUrl() + "/wp-json/wp/v2/media"}}})}};
    media[id] = {m, req.body, mime};
    mediaByPath[path] = id;

    HttpReply r = jsonReply(201, m.dump());
    r.headers.emplace_back("Location", siteUrl() + "/wp-json/wp/v2/media/" + std::to_string(id));
    return r;
}

HttpReply TestShop::Impl::serveUpload(const std::string& path) {
    HttpReply r;
    {
        std::lock_guard lock(dataMutex);
        if (auto it = mediaByPath.find(path); it != mediaByPath.end()) {
            const Media& m = media.at(it->second);
            r.headers = {{"Content-Type", m.mimeType}};
            r.body = m.bytes;
            return r;
        }
    }
    // Generated products point at images that were never uploaded: a placeholder stands in.
    if (path.size() > 4 && path.compare(path.size() - 4, 4, ".png") == 0) {
        uint32_t colour = 0;
        for (char c : path)
            colour = colour * 31 + static_cast<unsigned char>(c);
        r.headers = {{"Content-Type", "image/png"}};
        r.body = detail::makePng(64, 64, colour & 0xFFFFFF);
        return r;
    }
    r.status = 404;
    r.headers = {{"Content-Type", "text/html; charset=UTF-8"}};
    r.body = "<!DOCTYPE html><html><body><h1>Not Found</h1></body></html>";
    return r;
}

} // namespace xq::testshop
