#pragma once

#include <QString>

#include <new>
#include <string>
#include <typeinfo>

namespace Dururev {

// Memory that ran out for a piece of work, saying which ("No memory left to
// write '<file>'"): a std::bad_alloc, which Python sees as a MemoryError
// with this text.
class OutOfMemory : public std::bad_alloc
{
public:
    explicit OutOfMemory(std::string text) : m_text(std::move(text)) {}
    const char* what() const noexcept override { return m_text.c_str(); }

private:
    std::string m_text;
};

// Whether memory that ran out says nothing of what it was for: the
// library's own std::bad_alloc, not one of ours or a codec's that names it.
inline bool saysNothing(const std::bad_alloc& error)
{
    return typeid(error) == typeid(std::bad_alloc) || typeid(error) == typeid(std::bad_array_new_length);
}

// Runs `work`. Memory that runs out in it without saying for what becomes
// an OutOfMemory with the text `text()` gives (asked only then); one that
// says for what, the innermost work's, goes on as it is.
template <typename Work, typename Text>
decltype(auto) sayingWhatRanOut(Work&& work, Text&& text)
{
    try {
        return work();
    } catch (const std::bad_alloc& error) {
        if (!saysNothing(error))
            throw;
        throw OutOfMemory(QString(text()).toUtf8().toStdString());
    }
}

} // namespace Dururev
