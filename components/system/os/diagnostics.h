#pragma once
// The diagnostics registry: components that can describe their state register
// a source under a name; a source fills a tree of named text values when it is
// called. Node names along a path are separated by "!".
//
// Owners register their source in their constructor and treat a refusal as
// fatal, so that the trap text names the failed call:
//     KIV_TRAP_IF(!Diagnostics::Manager::Get( ).Register( m_func, "Processes" ));

#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <string>

#include "os/lock.h"

namespace Os {
namespace Diagnostics {

class Manager;

// A node of the tree a source fills. Children are owned and ordered by name
// (byte-wise); each knows its parent.
class Node {
public:
    struct NameOrder {
        using is_transparent = void;
        bool operator()(const std::unique_ptr<Node>& a, const std::unique_ptr<Node>& b) const
        {
            return a->m_name < b->m_name;
        }
        bool operator()(const std::unique_ptr<Node>& a, const std::string& name) const
        {
            return a->m_name < name;
        }
        bool operator()(const std::string& name, const std::unique_ptr<Node>& b) const
        {
            return name < b->m_name;
        }
    };
    using Children = std::set<std::unique_ptr<Node>, NameOrder>;

    explicit Node(const std::string& name = std::string(), const std::string& value = std::string(),
                  uint16_t kind = 1);
    // Copies the whole subtree; the copy is a root.
    Node(const Node& other);
    // A child's name is its key in the parent's set, so a node is never
    // overwritten in place.
    Node& operator=(const Node&) = delete;
    ~Node();

    // Descends along the "!"-separated path (empty parts skipped), creating
    // missing children with an empty value and kind 1; the path without parts
    // gives this node.
    Node& Find(const std::string& path);

    void SetValue(const std::string& value, uint16_t kind);

    const std::string& GetName() const { return m_name; }
    const std::string& GetValue() const { return m_value; }
    uint16_t GetKind() const { return m_kind; }
    Node* GetParent() const { return m_parent; }
    const Children& GetChildren() const { return m_children; }

private:
    Node& Child(const std::string& name);

    Children m_children;
    std::string m_name;
    std::string m_value;
    uint16_t m_kind;
    Node* m_parent;
};

// An abstract source. Its destructor unregisters it.
class Func {
public:
    Func() = default;
    // A copy would share the original's registration.
    Func(const Func&) = delete;
    Func& operator=(const Func&) = delete;
    virtual ~Func();

    // Fills node; true when data was written.
    virtual bool operator()(Node& node) = 0;

    bool IsRegistered() const { return m_manager != nullptr; }

private:
    friend class Manager;
    Manager* m_manager = nullptr;
};

// A source that calls a member function of its owner.
template <class Owner>
class Functor : public Func {
public:
    using Member = bool (Owner::*)(Node&);

    Functor(Owner* owner, Member member) : m_owner(owner), m_member(member) {}

    bool operator()(Node& node) override { return (m_owner->*m_member)(node); }

private:
    Owner* m_owner;
    Member m_member;
};

// The process-wide registry of sources (not owned), built on first use.
class Manager {
public:
    static Manager& Get();

    Manager(const Manager&) = delete;
    Manager& operator=(const Manager&) = delete;
    // Disowns every source still registered.
    virtual ~Manager();

    // False when the source is already registered; names need not be unique.
    bool Register(Func* source, const std::string& name);
    bool Register(Func& source, const std::string& name) { return Register(&source, name); }
    // False when the source is not registered here.
    bool Unregister(Func* source);
    bool Unregister(Func& source) { return Unregister(&source); }

    // The name a source is registered under; empty when it is not.
    std::string GetName(const Func* source);
    // Number of registered sources.
    std::size_t GetCount();

private:
    Manager();

    CriticalSection m_lock;
    std::map<Func*, std::string> m_sources;
};

} // namespace Diagnostics
} // namespace Os
