#pragma once

#include <QObject>
#include <QPointer>
#include <functional>
#include <memory>
#include <type_traits>
#include <utility>

// Whether an object that holds controls (a screen or a sheet) is still whole: from its making to
// the end of its own destructor. Qt hides a window's controls and deletes an object's child
// widgets only after that, in its base classes' destructors, and a control hands over what was
// typed when it is hidden or goes; what reaches into the object's members (a binding's getter and
// setter, a slot of its own) runs only while the object is whole, so such a late hand-over never
// reaches the parts of an owner that are gone, whatever order its parts go in. An owner that wants
// what was typed kept when it goes asks its controls to commit in its own destructor, while it is
// whole. A date field's announcements reach its owner the same way (XQDateField::announceTo).
class XQOwnerGuard {
public:
    // No owner: always whole.
    XQOwnerGuard() = default;
    template <class Owner>
    explicit XQOwnerGuard(Owner* owner) : m_owner(owner), m_hasOwner(true), m_isWhole(&isWhole<Owner>) {}

    bool ownerIsWhole() const { return !m_hasOwner || (m_owner && m_isWhole(m_owner.data())); }

private:
    // While an object's base classes' destructors run, it is an object of that base class and
    // no longer of its own: the cast fails from the end of the owner's own destructor on. (Its
    // pointer is cleared when QObject's destructor begins.)
    template <class Owner> static bool isWhole(const QObject* object) {
        static_assert(std::is_base_of_v<QObject, Owner>, "an owner is a QObject");
        return dynamic_cast<const Owner*>(object) != nullptr;
    }

    QPointer<const QObject> m_owner;
    bool m_hasOwner = false;
    bool (*m_isWhole)(const QObject*) = nullptr;
};

// A two-way connection to a value that someone else owns: reading calls the getter, writing
// calls the setter. Controls never keep a copy of a bound value; they read it when they draw
// and write every user change through the setter.
//
// A binding into an object that also holds the control (a screen or a sheet binding its own
// members) names that object as its owner. The binding then lives only as long as the owner is
// whole (XQOwnerGuard): once the owner's own destructor has run (its members gone), it reads a
// default value and writes nothing.
template <class T> class XQBinding {
public:
    using Getter = std::function<T()>;
    using Setter = std::function<void(const T&)>;

    XQBinding() = default;
    XQBinding(Getter get, Setter set) : m_get(std::move(get)), m_set(std::move(set)) {}
    // A binding into `owner` (see above): the getter and the setter may reach into it.
    template <class Owner>
    XQBinding(Owner* owner, Getter get, Setter set)
        : m_get(std::move(get)), m_set(std::move(set)), m_owner(owner) {}

    T get() const { return m_get && ownerIsWhole() ? m_get() : T{}; }
    void set(const T& value) const {
        if (m_set && ownerIsWhole())
            m_set(value);
    }
    bool isValid() const { return bool(m_get) && bool(m_set); }
    // False once the binding's owner is no longer whole: it reads the default and writes nothing.
    bool ownerIsWhole() const { return m_owner.ownerIsWhole(); }

    // Binds to a field of an object that outlives the binding; a field of a QObject is guarded by
    // that object as its owner.
    template <class Object> static XQBinding member(Object* object, T Object::*field) {
        Getter get = [object, field] { return object->*field; };
        Setter set = [object, field](const T& v) { object->*field = v; };
        if constexpr (std::is_base_of_v<QObject, Object>)
            return XQBinding(object, std::move(get), std::move(set));
        else
            return XQBinding(std::move(get), std::move(set));
    }

    // Binds to a variable that outlives the binding (a local in a test or a caller).
    static XQBinding to(T& variable) {
        T* p = &variable;
        return XQBinding([p] { return *p; }, [p](const T& v) { *p = v; });
    }
    // Binds to a variable that `owner` holds (its member, or a member of one): guarded by it.
    template <class Owner> static XQBinding to(Owner* owner, T& variable) {
        T* p = &variable;
        return XQBinding(
            owner, [p] { return *p; }, [p](const T& v) { *p = v; });
    }

    // A binding that owns its value: for previews and controls that stand alone.
    static XQBinding holding(T initial) {
        auto box = std::make_shared<T>(std::move(initial));
        return XQBinding([box] { return *box; }, [box](const T& v) { *box = v; });
    }

private:
    Getter m_get;
    Setter m_set;
    XQOwnerGuard m_owner;
};
