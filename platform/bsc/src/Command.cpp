/*
 * Runs a composite's child commands as one step: children are kept in order, each owned either
 * alone or shared, and doIt and undoIt each either finish over all of them or put back what they
 * had done before rethrowing the failure.
 */
#include "Bsc/Command.h"

namespace Bsc {

AbstractCommand::~AbstractCommand() = default;

QString AbstractCommand::usageLogInfo() const
{
    return QString();
}

Command::~Command() = default;

CompositeCommand::CompositeCommand(const QString& name) : m_name(name) {}

CompositeCommand::~CompositeCommand() = default;

void CompositeCommand::push_back(Command* command)
{
    push_back(std::unique_ptr<Command>(command));
}

void CompositeCommand::push_back(std::unique_ptr<Command> command)
{
    // A null command is ignored, so every child kept has a command to call.
    if (command)
        m_children.push_back(Child{std::move(command), {}});
}

void CompositeCommand::push_back_shared(boost::shared_ptr<Command> command)
{
    if (command)
        m_children.push_back(Child{{}, std::move(command)});
}

void CompositeCommand::doIt()
{
    std::size_t done = 0;
    try {
        for (; done < m_children.size(); ++done)
            m_children[done].command()->doIt();
    } catch (...) {
        // `done` is the index of the child that threw, so only the children before it are undone,
        // latest first: with three children and the second throwing, only the first is undone.
        while (done > 0)
            m_children[--done].command()->undoIt();
        throw;
    }
}

void CompositeCommand::undoIt()
{
    std::size_t remaining = m_children.size();
    try {
        for (; remaining > 0; --remaining)
            m_children[remaining - 1].command()->undoIt();
    } catch (...) {
        // `remaining` still counts the child that threw, so only the children after it, already
        // undone, are done again.
        for (; remaining < m_children.size(); ++remaining)
            m_children[remaining].command()->doIt();
        throw;
    }
}

QString CompositeCommand::usageLogInfo() const
{
    return m_name;
}

} // namespace Bsc
