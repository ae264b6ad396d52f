// The decoders the image kit keeps between a movie's reads: one borrower at
// a time, a few kept (the least recently used going first), a decoder that
// failed never lent again, those of a file let go with its clip, and none
// used by a forked child. Decoders here are stand-ins that count their lives.
#include "KeptDecoders.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>

#include <cstdio>
#include <ctime>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

namespace {

using ImageKit::FileState;
using Pool = ImageKit::KeptDecoders<struct Decoder>;

int alive = 0;

struct Decoder
{
    explicit Decoder(int at) : position(at) { ++alive; }
    ~Decoder() { --alive; }
    int position;
};

class KeptDecoders : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        alive = 0;
    }

    FileState file(const char* name, const char* contents = "movie")
    {
        const std::string path = m_dir.filePath(QString::fromLatin1(name)).toStdString();
        if (!FileState().read(path))
            std::ofstream(path) << contents;
        FileState state;
        EXPECT_TRUE(state.read(path));
        return state;
    }

    // Lends a decoder of `state`, made at `position` when none was idle;
    // returns the position it stood at.
    static int lend(Pool& pool, const FileState& state, int position, int wanted = -1)
    {
        auto lease = pool.take(state, [wanted](const Decoder& decoder) { return decoder.position == wanted; });
        if (!lease.decoder())
            lease.decoder().reset(new Decoder(position));
        return lease.decoder()->position;
    }

    QTemporaryDir m_dir;
};

TEST_F(KeptDecoders, AnIdleDecoderOfTheFileIsLentAgainTheOneThatSuitsFirst)
{
    Pool pool(4);
    const FileState movie = file("a.mp4");
    EXPECT_EQ(lend(pool, movie, 1), 1);
    {
        // Both lent at once: a second one is made.
        auto first = pool.take(movie, [](const Decoder&) { return true; });
        ASSERT_TRUE(first.decoder());
        EXPECT_EQ(lend(pool, movie, 2), 2);
    }
    EXPECT_EQ(pool.kept(movie.path), 2u);
    // Kept ones suit: the one whose position is asked for, else the latest.
    EXPECT_EQ(lend(pool, movie, 9, 1), 1);
    EXPECT_EQ(lend(pool, movie, 9, 2), 2);
    EXPECT_EQ(lend(pool, movie, 9, 7), 2);
    EXPECT_EQ(alive, 2);
}

TEST_F(KeptDecoders, AFileRewrittenUnderItsNameHasDecodersOfItsOwn)
{
    struct Rewrite
    {
        const char* name;
        std::function<void(const FileState&)> write;
    };
    const std::vector<Rewrite> rewrites = {
        {"a.mp4", [](const FileState& old) { std::ofstream(old.path) << "another, longer movie"; }},
        // In place, as long as before, its times put back: only the change
        // time tells.
        {"b.mp4",
         [](const FileState& old) {
             // File times come from a clock that moves by ticks: the next
             // tick tells the rewrite from the write.
             struct timespec now = {};
             do
                 clock_gettime(CLOCK_REALTIME_COARSE, &now);
             while (now.tv_sec < old.status.st_ctim.tv_sec
                    || (now.tv_sec == old.status.st_ctim.tv_sec && now.tv_nsec <= old.status.st_ctim.tv_nsec));
             std::ofstream(old.path, std::ios::in | std::ios::out) << "MOVIE";
             const struct timespec times[2] = {old.status.st_atim, old.status.st_mtim};
             ASSERT_EQ(utimensat(AT_FDCWD, old.path.c_str(), times, 0), 0);
         }},
        {"c.mp4",
         [](const FileState& old) {
             std::ofstream(old.path + ".new") << "movie";
             ASSERT_EQ(std::rename((old.path + ".new").c_str(), old.path.c_str()), 0);
         }},
    };
    for (const Rewrite& rewrite : rewrites) {
        SCOPED_TRACE(rewrite.name);
        alive = 0;
        Pool pool(4);
        const FileState before = file(rewrite.name);
        lend(pool, before, 1);
        rewrite.write(before);
        const FileState after = file(rewrite.name);
        EXPECT_FALSE(before == after);
        EXPECT_EQ(lend(pool, after, 2), 2);
        // The old one went, with the descriptors that would keep the old bytes.
        EXPECT_EQ(pool.kept(), 1u);
        EXPECT_EQ(alive, 1);
    }
}

TEST_F(KeptDecoders, TheLeastRecentlyUsedGoPastTheCapacityALentOneWhenItsBorrowerIsDone)
{
    Pool pool(2);
    const FileState a = file("a.mp4"), b = file("b.mp4"), c = file("c.mp4");
    {
        auto lent = pool.take(a, [](const Decoder&) { return true; });
        lent.decoder().reset(new Decoder(1));
        lend(pool, b, 2);
        lend(pool, c, 3);
        // a's is no longer kept, but lives while lent.
        EXPECT_EQ(pool.kept(a.path), 0u);
        EXPECT_EQ(alive, 3);
        EXPECT_EQ(lent.decoder()->position, 1);
    }
    EXPECT_EQ(alive, 2);
    lend(pool, b, 0); // b used last: c goes next
    lend(pool, a, 4);
    EXPECT_EQ(pool.kept(b.path), 1u);
    EXPECT_EQ(pool.kept(c.path), 0u);
    EXPECT_EQ(alive, 2);
}

TEST_F(KeptDecoders, ADecoderThatFailedOrWasNeverMadeIsNotKept)
{
    Pool pool(4);
    const FileState movie = file("a.mp4");
    {
        auto lease = pool.take(movie, [](const Decoder&) { return true; });
        lease.decoder().reset(new Decoder(1));
        lease.discard();
    }
    { auto lease = pool.take(movie, [](const Decoder&) { return true; }); }
    EXPECT_EQ(pool.kept(), 0u);
    EXPECT_EQ(alive, 0);
}

TEST_F(KeptDecoders, TheDecodersOfAFileGoWithItsClip)
{
    Pool pool(4);
    const FileState a = file("a.mp4"), b = file("b.mp4");
    lend(pool, a, 1);
    lend(pool, b, 2);
    {
        auto lent = pool.take(a, [](const Decoder&) { return true; });
        pool.release(a.path);
        EXPECT_EQ(pool.kept(a.path), 0u);
        EXPECT_EQ(lent.decoder()->position, 1); // its borrower finishes
    }
    EXPECT_EQ(alive, 1);
    EXPECT_EQ(pool.kept(b.path), 1u);
}

TEST_F(KeptDecoders, WhenMemoryRunsOutEveryDecoderGoesALentOneWhenItsBorrowerIsDone)
{
    Pool pool(4);
    const FileState a = file("a.mp4"), b = file("b.mp4");
    lend(pool, a, 1);
    lend(pool, a, 2);
    {
        auto lent = pool.take(b, [](const Decoder&) { return true; });
        lent.decoder().reset(new Decoder(3));
        pool.releaseAll();
        EXPECT_EQ(pool.kept(), 0u);
        EXPECT_EQ(alive, 1);
        EXPECT_EQ(lent.decoder()->position, 3);
    }
    EXPECT_EQ(alive, 0);
    EXPECT_EQ(lend(pool, a, 4), 4); // made anew
}

TEST_F(KeptDecoders, AForkedChildAbandonsTheDecodersItInheritedWithoutTouchingThem)
{
    Pool pool(4);
    const FileState movie = file("a.mp4");
    lend(pool, movie, 1);
    pool.beforeFork();
    pool.afterForkInChild();
    // None lent, none freed (their threads are the parent's), the pool's
    // lock free.
    EXPECT_EQ(pool.kept(), 0u);
    EXPECT_EQ(alive, 1);
    EXPECT_EQ(lend(pool, movie, 2, 1), 2);
    pool.beforeFork();
    pool.afterForkInParent();
    EXPECT_EQ(pool.kept(), 1u);
}

} // namespace
