#pragma once

#include "HttpServer.h"

#include <QImage>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

// A loopback HTTP server for the image fetches: fixed routes, a request log, and one answer
// that is held until the test releases it.
//   /img/<anything>.png  a 40 × 30 PNG          /page.html    an HTML page
//   /missing.png         404 carrying PNG bytes /to-file      302 to a file:// URL
//   /held…               the PNG once released  /huge         a body one byte over `hugeSize`
//   /ledra/filePost.php, /upload   POST: 200    /fail         POST: 500
class ImageServer {
public:
    struct Seen {
        std::string method;
        std::string target;
        std::string contentType;
        std::string body;
    };

    explicit ImageServer(std::size_t hugeSize);
    ~ImageServer();

    std::string url(const std::string& path, const std::string& host = "127.0.0.1") const;
    std::vector<Seen> seen() const;
    int hits(const std::string& target) const;
    void release();
    // Waits (up to 10 s) until the held route has been asked for.
    bool waitUntilHeld();

    static const std::string& pngBytes(); // the 40 × 30 picture
    static QImage picture();
    std::string fileTarget; // where /to-file points

private:
    xq::testshop::HttpReply answer(const xq::testshop::HttpRequest& request);

    std::size_t m_hugeSize;
    mutable std::mutex m_mutex;
    std::condition_variable m_changed;
    std::vector<Seen> m_seen;
    bool m_released = false;
    bool m_heldAsked = false;
    xq::testshop::HttpServer m_server;
};

// Polls `done` (processing the main loop's events when there is an application) until it holds
// or `seconds` pass.
bool waitFor(const std::function<bool()>& done, double seconds = 10);
