#include "SnippetStoreFixture.h"

#include <atomic>
#include <map>
#include <thread>

using namespace quillmark;

class SnippetStoreConcurrency : public SnippetStoreFixture {};

// Two stores over one queue, each used from two threads at once. Every write below reads and then writes in
// one transaction; if transactions interleaved, revisions would be lost and half-written imports would show.
TEST_F(SnippetStoreConcurrency, TwoStoresOnManyThreadsNeverInterleaveInsideATransaction) {
    SnippetStore second(database.queue(), clock);
    SnippetStore* stores[] = {&store, &second};
    const QUuid shared = uuid(1);
    store.createSnippet(snippet(shared, "shared"));

    constexpr int creators = 4;
    constexpr int createsEach = 15;
    constexpr int batches = 10;
    constexpr int batchSize = 8;
    std::atomic<int> nextContent{0};
    std::atomic<bool> importsDone{false};
    std::atomic<int> partialBatchesSeen{0};
    std::atomic<int> failures{0};

    std::vector<std::thread> threads;
    for (int t = 0; t < creators; ++t) {
        threads.emplace_back([&, t] {
            try {
                for (int i = 0; i < createsEach; ++i) {
                    // Every create carries content no other create had, so each one must raise the revision by
                    // exactly one: a lost update shows as a lower final revision.
                    Snippet s = snippet(shared, "shared");
                    s.content = QStringLiteral("content %1").arg(nextContent++);
                    stores[t % 2]->createSnippet(s);
                    stores[(t + 1) % 2]->incrementUsageCount(shared);
                }
            } catch (...) {
                ++failures;
            }
        });
    }
    threads.emplace_back([&] {
        try {
            for (int b = 0; b < batches; ++b) {
                std::vector<Snippet> batch;
                for (int i = 0; i < batchSize; ++i)
                    batch.push_back(snippet(uuid(1000 + b * batchSize + i), QStringLiteral("batch%1").arg(b)));
                second.commitImport({}, batch);
            }
        } catch (...) {
            ++failures;
        }
        importsDone = true;
    });
    threads.emplace_back([&] {
        try {
            // Reads until the importer is done; an import is all there or not there at all.
            while (!importsDone) {
                std::map<QString, int> perBatch;
                for (const Snippet& s : store.fetchAllSnippets())
                    ++perBatch[s.abbreviation];
                for (const auto& [abbreviation, count] : perBatch) {
                    if (abbreviation.startsWith(QLatin1String("batch")) && count != batchSize)
                        ++partialBatchesSeen;
                }
            }
        } catch (...) {
            ++failures;
        }
    });
    for (std::thread& thread : threads)
        thread.join();

    EXPECT_EQ(failures, 0);
    EXPECT_EQ(partialBatchesSeen, 0);
    EXPECT_EQ(revision(shared), creators * createsEach);
    EXPECT_EQ(versionCount(shared), 20);
    EXPECT_EQ(store.countSnippets(), 1 + batches * batchSize);
}
