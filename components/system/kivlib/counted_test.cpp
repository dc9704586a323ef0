/*
 * Checks counted_ref's intrusive counting. The last reference deletes once, and base and derived
 * references share one count. Self-assignment keeps the object, and a new object is taken before
 * the old is dropped. Move assignment hands the reference over, and two threads dropping the last
 * two references together still delete exactly once.
 */
#include "kivlib/counted.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <utility>

namespace {

// Counts its deletions in a place that outlives it.
class Tracked : public kiv::counter {
public:
    explicit Tracked(std::atomic<int>& deletions) : m_deletions(deletions) {}
    // Increments a counter that outlives the object, so a test can see afterwards how many times
    // the destructor ran.
    ~Tracked() override { m_deletions.fetch_add(1); }

    // Lets one tracked object keep another alive, which the ordering test needs.
    kiv::counted_ref<Tracked> child;

private:
    std::atomic<int>& m_deletions;
};

class Derived : public Tracked {
public:
    using Tracked::Tracked;
};

TEST(CountedRef, TheLastReferenceDeletesTheObjectOnce)
{
    std::atomic<int> deletions{0};
    {
        kiv::counted_ref<Tracked> first(new Tracked(deletions));
        EXPECT_EQ(first->reference_count_for_testing(), 1u);
        {
            kiv::counted_ref<Tracked> copy(first);
            // Moving hands the reference over without touching the count, so the count stays at 2
            // while copy is left empty.
            kiv::counted_ref<Tracked> moved(std::move(copy));
            EXPECT_FALSE(copy);
            EXPECT_EQ(first->reference_count_for_testing(), 2u);
        }
        EXPECT_EQ(deletions, 0);
        EXPECT_EQ(first->reference_count_for_testing(), 1u);
    }
    EXPECT_EQ(deletions, 1);
}

TEST(CountedRef, AReferenceToADerivedTypeSharesTheCount)
{
    std::atomic<int> deletions{0};
    kiv::counted_ref<Derived> derived(new Derived(deletions));
    {
        kiv::counted_ref<Tracked> base(derived);
        EXPECT_EQ(base.get(), derived.get());
        EXPECT_EQ(derived->reference_count_for_testing(), 2u);
    }
    EXPECT_EQ(deletions, 0);
    // Assigning null drops the last reference, and the virtual destructor of counter runs ~Tracked
    // exactly once.
    derived = nullptr;
    EXPECT_EQ(deletions, 1);
}

TEST(CountedRef, AssigningTheSameObjectKeepsIt)
{
    std::atomic<int> deletions{0};
    kiv::counted_ref<Tracked> ref(new Tracked(deletions));
    Tracked* object = ref.get();
    ref = object;
    // Copy-assigning itself reaches operator=(T*) with the same pointer, which returns early, so
    // the count stays at 1.
    ref = ref;
    EXPECT_EQ(deletions, 0);
    EXPECT_EQ(object->reference_count_for_testing(), 1u);
}

TEST(CountedRef, AssigningAnObjectThatOnlyTheOldOneKeepsAliveDoesNotFreeIt)
{
    std::atomic<int> parentDeletions{0};
    std::atomic<int> childDeletions{0};
    kiv::counted_ref<Tracked> ref(new Tracked(parentDeletions));
    ref->child = new Tracked(childDeletions);

    // The parent holds the only reference to the child and ref the only one
    // to the parent: the child must be taken before the parent goes.
    ref = ref->child.get();
    // The parent is gone, and with it its child member's reference. The child survives with a
    // count of 1 because ref took it first.
    EXPECT_EQ(parentDeletions, 1);
    EXPECT_EQ(childDeletions, 0);
    EXPECT_EQ(ref->reference_count_for_testing(), 1u);

    ref = nullptr;
    EXPECT_EQ(childDeletions, 1);
}

TEST(CountedRef, MoveAssignmentHandsTheReferenceOver)
{
    std::atomic<int> oldDeletions{0};
    std::atomic<int> newDeletions{0};
    kiv::counted_ref<Tracked> target(new Tracked(oldDeletions));
    kiv::counted_ref<Tracked> source(new Tracked(newDeletions));
    target = std::move(source);
    EXPECT_EQ(oldDeletions, 1);
    EXPECT_FALSE(source);
    EXPECT_EQ(target->reference_count_for_testing(), 1u);
    // Moving into itself is caught by the this != &other check and leaves the object held.
    target = std::move(target);
    EXPECT_EQ(newDeletions, 0);
}

TEST(CountedRef, TheLastTwoReferencesDroppedOnTwoThreadsDeleteOnce)
{
    constexpr int kRounds = 5000;
    std::atomic<int> deletions{0};
    // Each round hands both threads one of the last two references to a fresh
    // object and lets them drop those together.
    kiv::counted_ref<Tracked>* refs[2] = {};
    // The value -1 holds both threads before round 0; storing r releases them for that round.
    std::atomic<int> round{-1};
    std::atomic<int> dropped{0};
    auto dropper = [&](int which) {
        for (int r = 0; r < kRounds; ++r) {
            while (round.load() < r)
                std::this_thread::yield();
            // Deleting the heap-allocated counted_ref runs its destructor, which drops one of the
            // two references to this round's object.
            delete refs[which];
            dropped.fetch_add(1);
        }
    };
    std::thread a(dropper, 0);
    std::thread b(dropper, 1);
    for (int r = 0; r < kRounds; ++r) {
        refs[0] = new kiv::counted_ref<Tracked>(new Tracked(deletions));
        refs[1] = new kiv::counted_ref<Tracked>(*refs[0]);
        round.store(r);
        // The main thread waits for both drops of this round before checking that exactly one
        // deletion was added.
        while (dropped.load() < 2 * (r + 1))
            std::this_thread::yield();
        if (deletions.load() != r + 1) {
            ADD_FAILURE() << "round " << r << ": " << deletions.load() << " deletions";
            break;
        }
    }
    // After a failed round the threads drop nothing more.
    refs[0] = refs[1] = nullptr;
    // kRounds is above every round index, so each waiting thread passes all its remaining rounds
    // and the joins return.
    round.store(kRounds);
    a.join();
    b.join();
    EXPECT_EQ(deletions.load(), kRounds);
}

} // namespace
