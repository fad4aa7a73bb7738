#pragma once

#include <dlfcn.h>

namespace pictrim {

// Opens a shared library on first use instead of at start-up. Some decoders' libraries pull in
// a dozen more (libheif brings its HEVC and AV1 codecs, libtiff its compressors), and loading
// them for every run, whatever the format, costs more time than resizing a small JPEG takes.
class LazyLibrary {
public:
    explicit LazyLibrary(const char* soname) : m_handle(dlopen(soname, RTLD_NOW | RTLD_LOCAL)) {}
    LazyLibrary(const LazyLibrary&) = delete;
    LazyLibrary& operator=(const LazyLibrary&) = delete;
    // The library stays loaded until the process ends: its objects may outlive any one owner.

    bool loaded() const { return m_handle != nullptr; }

    template <typename Function> bool bind(Function*& function, const char* name) const {
        function = m_handle ? reinterpret_cast<Function*>(dlsym(m_handle, name)) : nullptr;
        return function != nullptr;
    }

private:
    void* m_handle;
};

} // namespace pictrim
