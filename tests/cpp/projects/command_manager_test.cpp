// The undo history of projects: logged commands, the redo branch, nested
// macros, failures, clearing and the journal.

#include <Bsc/Command.h>
#include <Rirediro/Commands/CommandManager.h>

#include <QSignalSpy>

#include <boost/make_shared.hpp>

#include <gtest/gtest.h>

#include <algorithm>
#include <stdexcept>

namespace {

using Rirediro::CommandManager;

// A document of numbers; each command appends one and takes it away again.
struct Document
{
    // Each Append adds its number at the end and takes the last number away, so the list is right
    // only when undo runs in the reverse order of doing.
    QList<int> numbers;
};

// Each flag makes its step throw before it touches the document, so a failed step leaves the
// numbers unchanged.
class Append : public Bsc::Command
{
public:
    Append(Document& document, int number) : m_document(document), m_number(number) {}

    void doIt() override
    {
        if (m_failDo)
            throw std::runtime_error("cannot do");
        m_document.numbers.append(m_number);
    }
    void undoIt() override
    {
        if (m_failUndo)
            throw std::runtime_error("cannot undo");
        m_document.numbers.removeLast();
    }
    // This text becomes part of each journal entry, for example "executeAndLog append 1 at 12 in
    // view 1".
    QString usageLogInfo() const override { return QStringLiteral("append %1").arg(m_number); }

    bool m_failDo = false;
    bool m_failUndo = false;

private:
    // The command holds a reference, so the document must outlive it; the fixture owns both for
    // the whole test.
    Document& m_document;
    int m_number;
};

// Every logged command is given this context, and the journal shows it as "at 12 in view 1".
const Prm::Context at12(Prm::Time::fromDouble(12.0), Prm::View(1), 3);

class CommandManagerTest : public ::testing::Test
{
protected:
    // Logs with both flags true, which records a step. The command is returned so a test can set
    // m_failUndo after it has run.
    boost::shared_ptr<Append> run(int number)
    {
        auto command = boost::make_shared<Append>(document, number);
        manager.executeAndLog(command, at12, true, true);
        return command;
    }
    // ok starts false, so the expectation fails unless the manager itself reports success.
    void undo()
    {
        bool ok = false;
        manager.vUnDo(ok);
        EXPECT_TRUE(ok);
    }
    void redo()
    {
        bool ok = false;
        manager.vReDo(ok);
        EXPECT_TRUE(ok);
    }

    Document document;
    CommandManager manager;
};

// Each run adds one undo step, so two runs give an undo count of 2; undoing both empties the list,
// and redoing both rebuilds it in the same order.
TEST_F(CommandManagerTest, EachCommandRunsOnceAndIsOneStep)
{
    run(1);
    run(2);
    EXPECT_EQ(document.numbers, (QList<int>{1, 2}));
    EXPECT_EQ(manager.undoCount(), 2);

    undo();
    EXPECT_EQ(document.numbers, (QList<int>{1}));
    undo();
    EXPECT_TRUE(document.numbers.isEmpty());
    EXPECT_FALSE(manager.bCanUnDo());
    redo();
    redo();
    EXPECT_EQ(document.numbers, (QList<int>{1, 2}));
    EXPECT_FALSE(manager.bCanReDo());
}

// ok starts true, so the expectations show that an empty history sets it to false.
TEST_F(CommandManagerTest, AnEmptyHistoryMovesNothing)
{
    bool ok = true;
    manager.vUnDo(ok);
    EXPECT_FALSE(ok);
    ok = true;
    manager.vReDo(ok);
    EXPECT_FALSE(ok);
}

// Running 3 after undoing 2 drops 2 from the redo branch; two undos then leave nothing, so the
// history was just 1 and 3.
TEST_F(CommandManagerTest, ANewCommandDropsTheRedoBranch)
{
    run(1);
    run(2);
    undo();
    run(3);
    EXPECT_FALSE(manager.bCanReDo());
    undo();
    undo();
    EXPECT_TRUE(document.numbers.isEmpty());
}

// The undo count is 0 because 1 was undone. A redo is still possible, so the failed execute did
// not drop the redo branch.
TEST_F(CommandManagerTest, ACommandThatThrowsIsNotRecorded)
{
    run(1);
    undo();
    auto failing = boost::make_shared<Append>(document, 2);
    failing->m_failDo = true;
    EXPECT_THROW(manager.executeAndLog(failing, at12, true, true), std::runtime_error);
    EXPECT_EQ(manager.undoCount(), 0);
    EXPECT_TRUE(manager.bCanReDo()) << "a failed command changes no history";
}

// The undo throws before removing anything, so the step stays undoable and no redo step appears.
TEST_F(CommandManagerTest, AnUndoThatThrowsLeavesTheHistory)
{
    run(1)->m_failUndo = true;
    bool ok = true;
    EXPECT_THROW(manager.vUnDo(ok), std::runtime_error);
    EXPECT_FALSE(ok);
    EXPECT_EQ(manager.undoCount(), 1);
    EXPECT_EQ(manager.redoCount(), 0);
}

// The spy counts projectEdited emissions; with both flags false, the command changes the document
// but records no step and sends no signal.
TEST_F(CommandManagerTest, UnrecordedCommandsRunOutsideTheHistory)
{
    QSignalSpy edited(&manager, &CommandManager::projectEdited);
    manager.executeAndLog(boost::make_shared<Append>(document, 7), at12, false, false);
    EXPECT_EQ(document.numbers, (QList<int>{7}));
    EXPECT_EQ(manager.undoCount(), 0);
    EXPECT_EQ(edited.count(), 0);
}

// The count of 2 is run(1) plus the whole macro, and one undo removes both 3 and 2.
TEST_F(CommandManagerTest, AMacroIsOneStep)
{
    run(1);
    manager.macroBegin();
    run(2);
    run(3);
    EXPECT_FALSE(manager.bCanUnDo()) << "no undo while a macro is open";
    manager.macroCommit();
    EXPECT_EQ(manager.undoCount(), 2);
    undo();
    EXPECT_EQ(document.numbers, (QList<int>{1}));
    redo();
    EXPECT_EQ(document.numbers, (QList<int>{1, 2, 3}));
}

// Closing the inner macro records nothing; only the outermost commit records 1, 2 and 3 as one
// step.
TEST_F(CommandManagerTest, NestedMacrosMakeOneStepAtTheOutermostCommit)
{
    manager.macroBegin();
    run(1);
    manager.macroBegin();
    run(2);
    manager.macroCommit();
    EXPECT_EQ(manager.undoCount(), 0);
    run(3);
    manager.macroCommit();
    EXPECT_EQ(manager.undoCount(), 1);
    undo();
    EXPECT_TRUE(document.numbers.isEmpty());
}

// The rollback undoes 3 and then 2, and the depth drops from 2 to 1; the outer commit then records
// a step holding only 1.
TEST_F(CommandManagerTest, RollbackUndoesOnlyTheInnermostMacro)
{
    manager.macroBegin();
    run(1);
    manager.macroBegin();
    run(2);
    run(3);
    manager.macroRollback();
    EXPECT_EQ(document.numbers, (QList<int>{1}));
    EXPECT_EQ(manager.macroDepth(), 1);
    manager.macroCommit();
    EXPECT_EQ(manager.undoCount(), 1);
    undo();
    EXPECT_TRUE(document.numbers.isEmpty());
}

// Undo runs from the last command, so 2's undo throws first and nothing is removed. The macro is
// still closed, and its commands are kept as one step that matches the document.
TEST_F(CommandManagerTest, ARollbackThatCannotUndoKeepsTheCommands)
{
    manager.macroBegin();
    run(1);
    run(2)->m_failUndo = true;
    EXPECT_THROW(manager.macroRollback(), std::runtime_error);
    EXPECT_EQ(document.numbers, (QList<int>{1, 2}));
    EXPECT_EQ(manager.macroDepth(), 0);
    EXPECT_EQ(manager.undoCount(), 1) << "the state stands, and so does its step";
}

// A commit or rollback with no macro open changes nothing, and an empty macro adds no step; only
// run(1) remains.
TEST_F(CommandManagerTest, UnmatchedAndEmptyMacrosChangeNothing)
{
    run(1);
    manager.macroCommit();
    manager.macroRollback();
    manager.macroBegin();
    manager.macroCommit();
    EXPECT_EQ(manager.undoCount(), 1);
    EXPECT_EQ(document.numbers, (QList<int>{1}));
    EXPECT_EQ(manager.macroDepth(), 0);
}

TEST_F(CommandManagerTest, CommandsAddedToAfterLoggingUndoWhole)
{
    // A macro command that is filled in after it ran.
    auto macro = boost::make_shared<Bsc::CompositeCommand>(QStringLiteral("Constrain"));
    macro->push_back(new Append(document, 1));
    manager.executeAndLog(macro, at12, true, true);
    auto late = new Append(document, 2);
    // The composite ran before this command joined it, so the command is done by hand to leave the
    // document as the later undo expects.
    late->doIt();
    macro->push_back(late);
    undo();
    EXPECT_TRUE(document.numbers.isEmpty());
    redo();
    EXPECT_EQ(document.numbers, (QList<int>{1, 2}));
}

// After the undo the document holds 1; 3 runs inside a macro that clear closes without rolling
// back, so 3 stays.
TEST_F(CommandManagerTest, ClearForgetsHistoryAndMacrosButNotTheEdits)
{
    run(1);
    run(2);
    undo();
    manager.macroBegin();
    run(3);
    manager.clear();
    EXPECT_FALSE(manager.bCanUnDo());
    EXPECT_FALSE(manager.bCanReDo());
    EXPECT_EQ(manager.macroDepth(), 0);
    EXPECT_EQ(document.numbers, (QList<int>{1, 3}));
}

// macroBegin and clear are journalled but send no projectEdited signal, which is why there are 7
// entries and 5 signals.
TEST_F(CommandManagerTest, EditsAreAnnouncedAndCallsJournalled)
{
    QSignalSpy edited(&manager, &CommandManager::projectEdited);
    run(1);
    manager.macroBegin();
    run(2);
    manager.macroRollback();
    undo();
    redo();
    manager.clear();
    EXPECT_EQ(edited.count(), 5) << "run, run, rollback, undo, redo";
    EXPECT_EQ(manager.journal(),
              (QStringList{"executeAndLog append 1 at 12 in view 1", "macroBegin", "executeAndLog append 2 at 12 in view 1",
                           "macroRollback", "vUnDo", "vReDo", "clear"}));
}

} // namespace

namespace {

// The journal keeps its latest calls only: a project edited for days keeps its memory.
TEST_F(CommandManagerTest, TheJournalKeepsTheLatestCalls)
{
    // Between passes, clearJournal empties only the journal, so each pass checks just its own
    // entries. When calls is limit + 1, the journal keeps appends 1 to limit, and its front is
    // "append 1".
    const int limit = CommandManager::JournalLimit;
    for (const int calls : {0, 1, limit - 1, limit, limit + 1, 3 * limit + 5}) {
        manager.clearJournal();
        for (int n = 0; n < calls; ++n)
            run(n);
        const QStringList journal = manager.journal();
        ASSERT_EQ(journal.size(), std::min(calls, limit)) << calls;
        if (calls == 0)
            continue;
        EXPECT_EQ(journal.front(), QStringLiteral("executeAndLog append %1 at 12 in view 1").arg(std::max(0, calls - limit)))
            << calls;
        EXPECT_EQ(journal.back(), QStringLiteral("executeAndLog append %1 at 12 in view 1").arg(calls - 1)) << calls;
    }
    // the history itself is not bounded by the journal
    EXPECT_EQ(manager.undoCount(), 0 + 1 + (limit - 1) + limit + (limit + 1) + (3 * limit + 5));
}

} // namespace
