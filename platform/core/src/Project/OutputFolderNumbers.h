#pragma once

// The numbers that the files of an output folder take: a render's clip
// "<name> n" writes files named "<prefix>n_...", and never takes a number
// with which a file of the folder already starts.

#include <QByteArray>
#include <QChar>
#include <QString>

#include <set>

namespace Rirediro {

// The least number n from 1 on that is not in `alsoTaken` and such that no
// regular file of `folder` (nor a link to one) has a name starting with
// `prefix`, n in decimal (decimalNumber) and '_'.
//
// A folder on a local file system is listed once per prefix and then
// followed through the kernel's notices of its changes (inotify), whoever
// makes them, so that a name costs the same in a folder of any size. It is
// listed again after a file that took a number went, or notices were lost;
// a folder elsewhere (a network's) is listed for each name.
unsigned int firstFreeFileNumber(const QString& folder, const QByteArray& prefix, const std::set<unsigned int>& alsoTaken);

inline unsigned int codeOf(char c)
{
    return static_cast<unsigned char>(c);
}
inline unsigned int codeOf(QChar c)
{
    return c.unicode();
}

// The number that the characters of `text` from `from` to `to` spell in
// decimal, without a leading zero; 0 when they spell none. Numbers longer
// than any free one can be count as none.
template <typename Text>
unsigned int decimalNumber(const Text& text, int from, int to)
{
    constexpr int MostDigits = 9;
    if (to <= from || to - from > MostDigits || codeOf(text[from]) == '0')
        return 0;
    unsigned int number = 0;
    for (int at = from; at < to; ++at) {
        const unsigned int code = codeOf(text[at]);
        if (code < '0' || code > '9')
            return 0;
        number = number * 10 + (code - '0');
    }
    return number;
}

} // namespace Rirediro
