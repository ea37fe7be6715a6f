/*
 * Posts closures to the application's main-thread queue and checks when and in which order
 * RunMainThreadTasks runs them. Both tests share the queue behind GetApplication(), and their
 * closures refer to local vectors, so each test has to empty the queue before it returns.
 */
#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "app/Application.h"

using namespace vesk;

TEST(MainThreadTasks, RunOnceInPostingOrderAndMayPostMore) {
    Application& app = GetApplication();
    std::vector<int> ran;
    for (int i = 0; i < 3; ++i)
        PostMainThreadTask([&ran, i] { ran.push_back(i); });
    // A task that posts another: it runs outside the lock, and the new one waits for the next run.
    PostMainThreadTask([&] { app.PostMainThreadTask([&ran] { ran.push_back(99); }); });
    app.RunMainThreadTasks();
    EXPECT_EQ(ran, (std::vector<int>{0, 1, 2}));
    app.RunMainThreadTasks();
    EXPECT_EQ(ran, (std::vector<int>{0, 1, 2, 99}));
    // A third run finds nothing left: a task is gone once it has run.
    app.RunMainThreadTasks();
    EXPECT_EQ(ran.size(), 4u);
}

TEST(MainThreadTasks, PostsFromManyThreadsAllArriveInEachThreadsOrder) {
    Application& app = GetApplication();
    constexpr int threads = 4, perThread = 500;
    // Needs no lock although several threads post, because the closures that fill it run only in
    // this thread.
    std::vector<std::vector<int>> seen(threads);
    std::vector<std::thread> posters;
    for (int t = 0; t < threads; ++t)
        posters.emplace_back([&, t] {
            for (int i = 0; i < perThread; ++i)
                PostMainThreadTask([&seen, t, i] { seen[t].push_back(i); });
        });
    for (int round = 0; round < 50; ++round)
        app.RunMainThreadTasks(); // the main thread runs while others post
    for (auto& poster : posters)
        poster.join();
    // Fetches what was posted after the fiftieth round; with the posters joined, nothing can
    // arrive later.
    app.RunMainThreadTasks();
    for (int t = 0; t < threads; ++t) {
        ASSERT_EQ(seen[t].size(), static_cast<size_t>(perThread));
        for (int i = 0; i < perThread; ++i)
            EXPECT_EQ(seen[t][i], i);
    }
}
