/*
 * Serves fixed replies over HTTP and records what was asked, so that tests can check both sides of
 * a fetch. Every request passes through answer(), which logs it first and then picks a reply by
 * method and target. One mutex guards the log and the two flags of the held route, and one
 * condition variable reports changes to either flag. A test of that route starts a fetch, calls
 * waitUntilHeld(), looks at the state in between and then calls release().
 */
#include "ImageServer.h"

#include <QBuffer>
#include <QCoreApplication>
#include <thread>

using xq::testshop::HttpReply;
using xq::testshop::HttpRequest;

ImageServer::ImageServer(std::size_t hugeSize)
    : m_hugeSize(hugeSize), m_server([this](const HttpRequest& r) { return answer(r); }) {
    m_server.start(0);
}

ImageServer::~ImageServer() {
    // Frees a request still parked in the held route before the server is stopped; its wait has no
    // timeout of its own.
    release();
    m_server.stop();
}

std::string ImageServer::url(const std::string& path, const std::string& host) const {
    return "http://" + host + ":" + std::to_string(m_server.port()) + path;
}

std::vector<ImageServer::Seen> ImageServer::seen() const {
    std::lock_guard lock(m_mutex);
    return m_seen;
}

int ImageServer::hits(const std::string& target) const {
    std::lock_guard lock(m_mutex);
    int n = 0;
    for (const auto& s : m_seen)
        n += s.target == target;
    return n;
}

void ImageServer::release() {
    std::lock_guard lock(m_mutex);
    // The flag is not set back, so held requests that come after this are answered without
    // waiting.
    m_released = true;
    m_changed.notify_all();
}

bool ImageServer::waitUntilHeld() {
    std::unique_lock lock(m_mutex);
    return m_changed.wait_for(lock, std::chrono::seconds(10), [this] { return m_heldAsked; });
}

QImage ImageServer::picture() {
    QImage image(40, 30, QImage::Format_ARGB32);
    // The largest values are 39 * 6 = 234 and 29 * 8 = 232, so neither channel wraps and each
    // pixel has its own colour.
    for (int y = 0; y < 30; ++y)
        for (int x = 0; x < 40; ++x)
            image.setPixel(x, y, qRgb(x * 6, y * 8, 200));
    return image;
}

const std::string& ImageServer::pngBytes() {
    // Encoded once, on first use; initialisation of a local static is safe across threads, and
    // later replies copy the same bytes.
    static const std::string bytes = [] {
        QByteArray data;
        QBuffer buffer(&data);
        buffer.open(QIODevice::WriteOnly);
        picture().save(&buffer, "PNG");
        return data.toStdString();
    }();
    return bytes;
}

HttpReply ImageServer::answer(const HttpRequest& request) {
    {
        // The lock ends with this block because the held route takes the same non-recursive mutex
        // again below.
        std::lock_guard lock(m_mutex);
        const std::string* type = request.header("Content-Type");
        m_seen.push_back({request.method, request.target, type ? *type : "", request.body});
    }
    HttpReply reply;
    const std::string& t = request.target;
    if (request.method == "POST") {
        reply.status = t == "/fail" ? 500 : 200;
        reply.body = "OK";
        return reply;
    }
    // The suffix is searched for rather than matched at the end, so "/img/a.png?x=1" also gets the
    // picture.
    if (t.starts_with("/img/") && t.find(".png") != std::string::npos) {
        reply.headers.emplace_back("Content-Type", "image/png");
        reply.body = pngBytes();
    } else if (t == "/page.html") {
        reply.headers.emplace_back("Content-Type", "text/html");
        reply.body = "<!doctype html><html><body><p>Not an image</p></body></html>";
    } else if (t == "/missing.png") {
        reply.status = 404;
        reply.headers.emplace_back("Content-Type", "image/png");
        reply.body = pngBytes();
    } else if (t == "/to-file") {
        reply.status = 302;
        reply.headers.emplace_back("Location", "file://" + fileTarget);
    } else if (t.starts_with("/held")) {
        std::unique_lock lock(m_mutex);
        m_heldAsked = true;
        m_changed.notify_all();
        // Waiting gives up the mutex, so seen(), hits() and release() can still run meanwhile.
        m_changed.wait(lock, [this] { return m_released; });
        reply.headers.emplace_back("Content-Type", "image/png");
        reply.body = pngBytes();
    } else if (t == "/huge") {
        reply.headers.emplace_back("Content-Type", "image/png");
        reply.body = pngBytes();
        reply.body.resize(m_hugeSize + 1, '\0');
    } else {
        reply.status = 404;
        reply.body = "not here";
    }
    return reply;
}

bool waitFor(const std::function<bool()>& done, double seconds) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    // The condition is tested before the deadline, so it is checked at least once even with zero
    // seconds.
    while (!done()) {
        if (std::chrono::steady_clock::now() > end)
            return false;
        if (QCoreApplication::instance())
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}
