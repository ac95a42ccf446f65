#include "platform/ui/MainStateMirror.hpp"

#include "platform/concurrency/Task.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

using namespace kestrune;

namespace {

// Two fields the main thread always changes together, as the sharing model does with its
// account and generation.
struct Account {
    std::uint64_t generation = 0;
    std::string accountID;
};

}  // namespace

TEST(MainStateMirror, ReadersNeverSeeHalfAnUpdate) {
    MainStateMirror<Account> mirror;
    auto write = [&](std::uint64_t generation) {
        mirror.update([&](Account& account) {
            account.generation = generation;
            account.accountID = std::string(200, static_cast<char>('a' + generation % 26));
        });
    };
    write(0);
    std::atomic<bool> done{false};
    std::atomic<int> torn{0};
    std::atomic<std::uint64_t> newestSeen{0};
    std::vector<Task<void>> readers;
    for (int r = 0; r < 3; ++r) {
        readers.emplace_back([&] {
            while (!done) {
                mirror.read([&](const Account& account) {
                    // A long id makes a torn copy likely, were the update not whole.
                    if (account.accountID != std::string(200, static_cast<char>('a' + account.generation % 26))) ++torn;
                    if (account.generation > newestSeen) newestSeen = account.generation;
                });
            }
        });
    }
    for (std::uint64_t generation = 1; generation < 20000; ++generation) write(generation);
    // Wait until a reader has seen the last update, so the readers did run alongside.
    while (newestSeen != 19999) std::this_thread::yield();
    done = true;
    for (auto& reader : readers) reader.wait();
    EXPECT_EQ(torn, 0);
    EXPECT_EQ(mirror.read([](const Account& account) { return account.generation; }), 19999u);
}
