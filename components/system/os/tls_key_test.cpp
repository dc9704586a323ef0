/*
 * Tests TlsKey. Each thread's value starts null and stays its own, a slot freed by a destroyed key
 * reads null for the next key, and creating keys without end traps with the message of the
 * out-of-slots check.
 */
#include "os/tls_key.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <memory>
#include <thread>
#include <vector>

namespace {

TEST(TlsKey, EachThreadSeesItsOwnValueStartingNull)
{
    Os::TlsKey key;
    Os::TlsKey other;
    int mine = 0;
    key.Set(&mine);
    EXPECT_EQ(key.Get(), &mine);
    EXPECT_EQ(other.Get(), nullptr);

    std::vector<std::thread> threads;
    std::vector<int> values(4);
    std::vector<void*> before(values.size());
    std::vector<void*> after(values.size());
    for (size_t i = 0; i < values.size(); ++i) {
        // The read before Set shows the thread's value starts null. The yield lets other threads
        // set theirs in between, so the read after shows that no value crosses between threads.
        threads.emplace_back([&, i] {
            before[i] = key.Get();
            key.Set(&values[i]);
            std::this_thread::yield();
            after[i] = key.Get();
        });
    }
    for (std::thread& thread : threads)
        thread.join();
    for (size_t i = 0; i < values.size(); ++i) {
        EXPECT_EQ(before[i], nullptr);
        EXPECT_EQ(after[i], &values[i]);
    }
    // The workers' Sets leave the main thread's value and the other key untouched.
    EXPECT_EQ(key.Get(), &mine);
    EXPECT_EQ(other.Get(), nullptr);

    key.Set(nullptr);
    EXPECT_EQ(key.Get(), nullptr);
}

TEST(TlsKey, AFreedSlotComesBackNullForTheNextKey)
{
    int value = 0;
    {
        Os::TlsKey key;
        key.Set(&value);
    }
    // The system may hand out the same slot again; it must not carry the old value.
    Os::TlsKey key;
    EXPECT_EQ(key.Get(), nullptr);
}

TEST(TlsKeyDeathTest, RunningOutOfSlotsTraps)
{
    // The threadsafe style runs the statement in a freshly started process, and the keys are never
    // freed until the trap.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_DEATH(
        {
            std::vector<std::unique_ptr<Os::TlsKey>> keys;
            for (;;)
                keys.push_back(std::make_unique<Os::TlsKey>());
        },
        ::testing::HasSubstr("Trap: '*pKey == TLS_OUT_OF_INDEXES' is TRUE"));
}

} // namespace
