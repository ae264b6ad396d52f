#pragma once

#include <new>
#include <string>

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

} // namespace Dururev
