#pragma once

#include <functional>
#include <memory>
#include <utility>

// Hand-offs between threads that ThreadSanitizer cannot see by itself.
//
// Qt's queues (a thread pool's waiting line, a thread's posted events) are guarded inside the
// distribution's Qt, which is not built with the sanitizer and locks with futexes of its own: the
// sanitizer sees no order between the code that queues a closure and the closure where it runs.
// These functions state that order, in a ThreadSanitizer build only (elsewhere they are empty):
// handOffRelease(token) in the queuing thread once the closure is complete, before Qt takes it;
// handOffAcquire(token) where it runs, before it reads anything. The token is any address that is
// the closure's own for its lifetime.
//
// Qt's inline templates copy a functor into storage of their own after the release (an
// invokeMethod's slot object, say); HandOffScope keeps the queuing thread's reads and writes during
// that copy out of the sanitizer's record, so that nothing stands between the two ends but the
// token. Everything the closure holds was made before the release.

#if defined(__SANITIZE_THREAD__)
#define XQ_THREAD_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define XQ_THREAD_SANITIZER 1
#endif
#endif

#if defined(XQ_THREAD_SANITIZER)
extern "C" {
void __tsan_acquire(void* address);
void __tsan_release(void* address);
void __tsan_ignore_thread_begin();
void __tsan_ignore_thread_end();
}
#endif

namespace xq {

inline void handOffRelease(const void* token) {
#if defined(XQ_THREAD_SANITIZER)
    __tsan_release(const_cast<void*>(token));
#else
    (void)token;
#endif
}

inline void handOffAcquire(const void* token) {
#if defined(XQ_THREAD_SANITIZER)
    __tsan_acquire(const_cast<void*>(token));
#else
    (void)token;
#endif
}

// While it lives, this thread's reads and writes are not recorded (its locks and atomics still
// are). Only around handing an already released closure to Qt.
class HandOffScope {
public:
#if defined(XQ_THREAD_SANITIZER)
    HandOffScope() {
        __tsan_ignore_thread_begin();
    }
    ~HandOffScope() {
        __tsan_ignore_thread_end();
    }
#else
    // User-provided, so that a scope held only for its effect in the sanitizer build is no unused
    // variable in the others.
    HandOffScope() {}
#endif
    HandOffScope(const HandOffScope&) = delete;
    HandOffScope& operator=(const HandOffScope&) = delete;
};

// A closure ready to be handed to Qt for another thread: made, it releases; called, it acquires
// and runs the closure. Copies share the closure (Qt may copy a functor).
class HandedOver {
public:
    explicit HandedOver(std::function<void()> work)
        : m_work(std::make_shared<const std::function<void()>>(std::move(work))) {
        handOffRelease(m_work.get());
    }

    // A closure that never runs (its event dropped when the application ends) still ends on the
    // receiving side: its end takes over from the release too.
    ~HandedOver() {
        if (m_work)
            handOffAcquire(m_work.get());
    }
    HandedOver(const HandedOver&) = default;
    HandedOver(HandedOver&&) = default;
    HandedOver& operator=(const HandedOver&) = default;
    HandedOver& operator=(HandedOver&&) = default;

    void operator()() const {
        handOffAcquire(m_work.get());
        if (*m_work)
            (*m_work)();
    }

private:
    std::shared_ptr<const std::function<void()>> m_work;
};

} // namespace xq
