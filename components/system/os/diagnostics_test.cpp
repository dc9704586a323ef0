/*
 * Tests the diagnostics tree and registry. Node paths, ordering and deep copies are checked on
 * local trees. The registry tests share the one process-wide Manager, so they compare counts with
 * a value read at the start instead of assuming it is empty. Sources live in scopes so that their
 * destructors show unregistration. Two death tests run in child processes: one checks the trap
 * text of a refused registration, the other destroys the manager by hand while a source is still
 * registered.
 */
#include "os/diagnostics.h"

#include <unistd.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "kivlib/trap.h"

namespace {

using Os::Diagnostics::Func;
using Os::Diagnostics::Functor;
using Os::Diagnostics::Manager;
using Os::Diagnostics::Node;

// Names in the set's iteration order, which is the byte-wise name order of Node::NameOrder.
std::vector<std::string> ChildNames(const Node& node)
{
    std::vector<std::string> names;
    for (const auto& child : node.GetChildren())
        names.push_back(child->GetName());
    return names;
}

// Find builds each missing part with an empty value and kind 1, so "Hardware" gets kind 1 even
// though the root has kind 0. The second Find walks the existing children and returns the same
// object.
TEST(DiagnosticsNodeTest, FindCreatesAPathOnce)
{
    Node root("root", "", 0);
    Node& sensors = root.Find("Hardware!Sensors");
    EXPECT_EQ(sensors.GetName(), "Sensors");
    EXPECT_EQ(sensors.GetValue(), "");
    EXPECT_EQ(sensors.GetKind(), 1);
    ASSERT_NE(sensors.GetParent(), nullptr);
    EXPECT_EQ(sensors.GetParent()->GetName(), "Hardware");
    EXPECT_EQ(sensors.GetParent()->GetKind(), 1);
    EXPECT_EQ(sensors.GetParent()->GetParent(), &root);

    sensors.SetValue("none", 3);
    Node& again = root.Find("Hardware!Sensors");
    EXPECT_EQ(&again, &sensors);
    EXPECT_EQ(again.GetValue(), "none");
    EXPECT_EQ(again.GetKind(), 3);
    EXPECT_EQ(ChildNames(root), std::vector<std::string>{"Hardware"});
    EXPECT_EQ(ChildNames(*sensors.GetParent()), std::vector<std::string>{"Sensors"});
}

// The tokenizer drops empty parts, so "!a!!b!" walks a then b, and a path of only separators, or
// of nothing, returns the node it was called on.
TEST(DiagnosticsNodeTest, EmptyPartsAreSkipped)
{
    Node root;
    Node& plain = root.Find("a!b");
    EXPECT_EQ(&root.Find("!a!!b!"), &plain);
    EXPECT_EQ(ChildNames(root), std::vector<std::string>{"a"});

    EXPECT_EQ(&root.Find(""), &root);
    EXPECT_EQ(&root.Find("!!!"), &root);
    EXPECT_EQ(&plain.Find(""), &plain);
}

// std::string compares characters as unsigned bytes. Uppercase sorts before lowercase, a prefix
// ("a") before its extension ("ab"), and a byte above 0x7F after all of them.
TEST(DiagnosticsNodeTest, ChildrenAreOrderedByteWise)
{
    Node root;
    for (const char* name : {"b", "B", "a", "\xE9", "ab", "A"})
        root.Find(name);
    EXPECT_EQ(ChildNames(root), (std::vector<std::string>{"A", "B", "a", "ab", "b", "\xE9"}));
}

// The copy's top node has no parent, each copied child points to its new parent, and later changes
// on either side stay on that side.
TEST(DiagnosticsNodeTest, CopyIsDeepAndReparented)
{
    Node root("root", "r", 2);
    root.Find("x!y").SetValue("leaf", 4);
    root.Find("z");

    Node copy(root.Find("x"));
    EXPECT_EQ(copy.GetParent(), nullptr);
    EXPECT_EQ(copy.GetName(), "x");

    Node& y = copy.Find("y");
    EXPECT_NE(&y, &root.Find("x!y"));
    EXPECT_EQ(y.GetParent(), &copy);
    EXPECT_EQ(y.GetValue(), "leaf");
    EXPECT_EQ(y.GetKind(), 4);

    // The copy and the original no longer share anything.
    y.SetValue("changed", 1);
    copy.Find("new");
    EXPECT_EQ(root.Find("x!y").GetValue(), "leaf");
    EXPECT_EQ(ChildNames(root.Find("x")), std::vector<std::string>{"y"});

    Node whole(root);
    EXPECT_EQ(whole.GetValue(), "r");
    EXPECT_EQ(whole.GetKind(), 2);
    EXPECT_EQ(ChildNames(whole), (std::vector<std::string>{"x", "z"}));
    EXPECT_EQ(whole.Find("x").GetParent(), &whole);
    EXPECT_EQ(whole.Find("x!y").GetParent(), &whole.Find("x"));
}

// A source that counts its calls.
class CountingSource : public Func {
public:
    // Each call writes the running count under "Calls"; the second call, for example, sets it to
    // "2".
    bool operator()(Node& node) override
    {
        node.Find("Calls").SetValue(std::to_string(++m_calls), 1);
        return true;
    }

private:
    int m_calls = 0;
};

// The registry is shared with every other test, so counts are compared with before. Leaving the
// scope destroys the source, and its destructor unregisters it.
TEST(DiagnosticsManagerTest, RegisterTwiceIsRefused)
{
    Manager& manager = Manager::Get();
    const std::size_t before = manager.GetCount();
    {
        CountingSource source;
        EXPECT_FALSE(source.IsRegistered());
        EXPECT_TRUE(manager.Register(source, "First"));
        EXPECT_TRUE(source.IsRegistered());
        // Refused because the source already has a manager, so the first name stays.
        EXPECT_FALSE(manager.Register(&source, "Second"));
        EXPECT_EQ(manager.GetName(&source), "First");
        EXPECT_EQ(manager.GetCount(), before + 1);
    }
    EXPECT_EQ(manager.GetCount(), before);
}

// The registry is keyed by source pointer, so two sources may share a name. Both are unregistered
// by their destructors when the test ends.
TEST(DiagnosticsManagerTest, NamesNeedNotBeUnique)
{
    Manager& manager = Manager::Get();
    CountingSource a;
    CountingSource b;
    EXPECT_TRUE(manager.Register(a, "Same"));
    EXPECT_TRUE(manager.Register(b, "Same"));
    EXPECT_EQ(manager.GetName(&a), "Same");
    EXPECT_EQ(manager.GetName(&b), "Same");
}

TEST(DiagnosticsManagerTest, UnregisterClearsTheSource)
{
    Manager& manager = Manager::Get();
    CountingSource source;
    // Not yet registered, so there is no entry to remove.
    EXPECT_FALSE(manager.Unregister(source));

    ASSERT_TRUE(manager.Register(source, "Source"));
    EXPECT_TRUE(manager.Unregister(source));
    EXPECT_FALSE(source.IsRegistered());
    EXPECT_EQ(manager.GetName(&source), "");
    EXPECT_FALSE(manager.Unregister(source));

    // Once unregistered it may register again.
    EXPECT_TRUE(manager.Register(source, "Again"));
    EXPECT_EQ(manager.GetName(&source), "Again");
}

// The inner source's destructor removes only its own entry, so the count drops by one and kept
// keeps its name.
TEST(DiagnosticsManagerTest, DestroyingASourceRemovesOnlyIt)
{
    Manager& manager = Manager::Get();
    const std::size_t before = manager.GetCount();
    CountingSource kept;
    ASSERT_TRUE(manager.Register(kept, "Kept"));
    {
        CountingSource gone;
        ASSERT_TRUE(manager.Register(gone, "Gone"));
        EXPECT_EQ(manager.GetCount(), before + 2);
    }
    EXPECT_EQ(manager.GetCount(), before + 1);
    EXPECT_EQ(manager.GetName(&kept), "Kept");

    // An unregistered source's destruction leaves the registry alone.
    { CountingSource never; }
    EXPECT_EQ(manager.GetCount(), before + 1);
}

// The shape owners use: a member functor bound in the constructor.
class Owner {
public:
    // m_func is built from this, and registration happens in the body; a refusal traps. When the
    // owner goes, m_func's destructor unregisters it.
    explicit Owner(bool result) : m_func(this, &Owner::Collect), m_result(result)
    {
        KIV_TRAP_IF(!Os::Diagnostics::Manager::Get( ).Register( m_func, "Owner!Report" ));
    }

    Func& GetFunc() { return m_func; }
    int m_calls = 0;

private:
    bool Collect(Node& node)
    {
        ++m_calls;
        node.Find("Description").SetValue("owner", 1);
        return m_result;
    }

    Functor<Owner> m_func;
    bool m_result;
};

TEST(DiagnosticsFunctorTest, CallsTheOwnersMember)
{
    Owner owner(true);
    EXPECT_EQ(Manager::Get().GetName(&owner.GetFunc()), "Owner!Report");

    Node root;
    EXPECT_TRUE(owner.GetFunc()(root));
    EXPECT_EQ(owner.m_calls, 1);
    EXPECT_EQ(root.Find("Description").GetValue(), "owner");

    // The registry allows a second owner under the same name. It returns its member's false result
    // and counts only its own call.
    Owner silent(false);
    EXPECT_FALSE(silent.GetFunc()(root));
    EXPECT_EQ(silent.m_calls, 1);
}

// In the child, the second Register is refused, so the trap fires. The expected text is a regular
// expression, hence the escaped parentheses and dot, and it must match the call as spelled, spaces
// included.
TEST(DiagnosticsManagerDeathTest, RefusedRegistrationTrapsWithTheCall)
{
    EXPECT_DEATH(
        {
            CountingSource source;
            Manager::Get().Register(source, "Twice");
            KIV_TRAP_IF(!Os::Diagnostics::Manager::Get( ).Register( source, "Twice" ));
        },
        "Trap: '!Os::Diagnostics::Manager::Get\\( \\)\\.Register\\( source, \"Twice\" \\)' is TRUE");
}

// Calling the destructor marks the manager destroyed and clears the source's manager pointer.
// IsRegistered then reads false, and the source's destructor skips Unregister. Exit codes 2 and 3
// tell which step went otherwise.
TEST(DiagnosticsManagerDeathTest, SourcesOutliveTheManagerSafely)
{
    // In a child process: destroy the manager as exit would, while a source is
    // still registered, then let the source go (a call into the destroyed
    // manager shows under UBSan); _exit skips the second destruction of the
    // static.
    EXPECT_EXIT(
        {
            auto* source = new CountingSource;
            Manager& manager = Manager::Get();
            if (!manager.Register(source, "Late"))
                _exit(2);
            manager.~Manager();
            if (source->IsRegistered())
                _exit(3);
            delete source;
            _exit(0);
        },
        ::testing::ExitedWithCode(0), "");
}

} // namespace
