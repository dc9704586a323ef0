#include "os/diagnostics.h"

#include <atomic>

#include <boost/tokenizer.hpp>

#include "kivlib/trap.h"

namespace Os {
namespace Diagnostics {

namespace {

// The manager is a function-static object destroyed at exit, and sources may
// be destroyed after it; this flag is constant-initialised and never destroyed,
// so it can still be read then.
enum class ManagerState { NotBuilt, Alive, Destroyed };
std::atomic<ManagerState> g_managerState{ManagerState::NotBuilt};

bool ManagerAlive()
{
    return g_managerState.load(std::memory_order_acquire) == ManagerState::Alive;
}

} // namespace

// ---- Node ----

Node::Node(const std::string& name, const std::string& value, uint16_t kind)
    : m_name(name), m_value(value), m_kind(kind), m_parent(nullptr)
{
}

Node::Node(const Node& other)
    : m_name(other.m_name), m_value(other.m_value), m_kind(other.m_kind), m_parent(nullptr)
{
    for (const auto& child : other.m_children) {
        auto copy = std::make_unique<Node>(*child);
        copy->m_parent = this;
        m_children.insert(m_children.end(), std::move(copy));
    }
}

Node::~Node() = default;

Node& Node::Child(const std::string& name)
{
    auto found = m_children.find(name);
    if (found != m_children.end())
        return **found;
    auto child = std::make_unique<Node>(name, std::string(), 1);
    child->m_parent = this;
    return **m_children.insert(std::move(child)).first;
}

Node& Node::Find(const std::string& path)
{
    using Tokens = boost::tokenizer<boost::char_separator<char>>;
    const boost::char_separator<char> separator("!");
    Node* node = this;
    for (const std::string& part : Tokens(path, separator))
        node = &node->Child(part);
    return *node;
}

void Node::SetValue(const std::string& value, uint16_t kind)
{
    m_value = value;
    m_kind = kind;
}

// ---- Func ----

Func::~Func()
{
    if (m_manager != nullptr && ManagerAlive())
        m_manager->Unregister(this);
}

// ---- Manager ----

Manager& Manager::Get()
{
    static Manager manager;
    return manager;
}

Manager::Manager()
{
    g_managerState.store(ManagerState::Alive, std::memory_order_release);
}

Manager::~Manager()
{
    Key key(m_lock);
    g_managerState.store(ManagerState::Destroyed, std::memory_order_release);
    for (auto& entry : m_sources)
        entry.first->m_manager = nullptr;
    m_sources.clear();
}

// Each operation first reads the flag, so a late call during exit (an owner
// built after the manager has gone) is refused instead of using its destroyed
// members.
bool Manager::Register(Func* source, const std::string& name)
{
    if (!ManagerAlive())
        return false;
    Key key(m_lock);
    if (source->m_manager != nullptr)
        return false;
    KIV_TRAP_IF(m_sources.count(source) != 0);
    m_sources.emplace(source, name);
    source->m_manager = this;
    return true;
}

bool Manager::Unregister(Func* source)
{
    if (!ManagerAlive())
        return false;
    Key key(m_lock);
    auto found = m_sources.find(source);
    if (found == m_sources.end())
        return false;
    source->m_manager = nullptr;
    m_sources.erase(found);
    return true;
}

std::string Manager::GetName(const Func* source)
{
    if (!ManagerAlive())
        return std::string();
    Key key(m_lock);
    auto found = m_sources.find(const_cast<Func*>(source));
    return found == m_sources.end() ? std::string() : found->second;
}

std::size_t Manager::GetCount()
{
    if (!ManagerAlive())
        return 0;
    Key key(m_lock);
    return m_sources.size();
}

} // namespace Diagnostics
} // namespace Os
