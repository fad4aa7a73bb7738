#pragma once

#include <functional>
#include <memory>
#include <utility>

// A two-way connection to a value that someone else owns: reading calls the getter, writing
// calls the setter. Controls never keep a copy of a bound value; they read it when they draw
// and write every user change through the setter.
template <class T> class XQBinding {
public:
    using Getter = std::function<T()>;
    using Setter = std::function<void(const T&)>;

    XQBinding() = default;
    XQBinding(Getter get, Setter set) : m_get(std::move(get)), m_set(std::move(set)) {}

    T get() const { return m_get ? m_get() : T{}; }
    void set(const T& value) const {
        if (m_set)
            m_set(value);
    }
    bool isValid() const { return bool(m_get) && bool(m_set); }

    // Binds to a field of an object that outlives the binding.
    template <class Object> static XQBinding member(Object* object, T Object::*field) {
        return XQBinding([object, field] { return object->*field; },
                         [object, field](const T& v) { object->*field = v; });
    }

    // Binds to a variable that outlives the binding (a local in a test, a member of a screen).
    static XQBinding to(T& variable) {
        T* p = &variable;
        return XQBinding([p] { return *p; }, [p](const T& v) { *p = v; });
    }

    // A binding that owns its value: for previews and controls that stand alone.
    static XQBinding holding(T initial) {
        auto box = std::make_shared<T>(std::move(initial));
        return XQBinding([box] { return *box; }, [box](const T& v) { *box = v; });
    }

private:
    Getter m_get;
    Setter m_set;
};
