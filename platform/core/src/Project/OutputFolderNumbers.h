#pragma once

// The numbers that the files of an output folder take: a render's clip
// "<name> n" writes files named "<prefix>n_...", and never takes a number
// with which an entry of the folder already starts.
//
// A render takes its number atomically, before anything is written under
// it: it creates the number's marker, ".<prefix>n_.reserved", exclusively
// (a link, a rename that replaces nothing, or O_CREAT|O_EXCL, which local
// file systems and NFS v3 and later honour), and moves to the next number
// when the marker is there. Every process, thread and machine that shares
// the folder meets the same marker. What the folder's listing and the
// notices of its changes say is a hint of where to start counting, never
// the proof that a number is free. A marker holds a lock while its render
// lives: one a killed render left is reclaimed by the next reading of the
// folder (NumberMarkers.h).

#include "NumberMarkers.h"

#include <QByteArray>
#include <QChar>
#include <QString>

#include <set>

namespace Rirediro {

// The least number n from 1 on that is not in `alsoTaken` and such that no
// entry of `folder` (a file, a folder, a FIFO, a link, dangling or not) has
// a name starting with `prefix`, n in decimal (decimalNumber) and '_', nor
// is n's marker; as far as the folder can be known (a folder that cannot be
// listed shows no entry).
//
// A folder on a local file system is listed once per prefix and then
// followed through the kernel's notices of its changes (inotify), whoever
// makes them, so that a name costs the same in a folder of any size. It is
// listed again after an entry that took a number went, or notices were
// lost; a folder elsewhere (a network's) is listed for each name. Each
// listing reclaims the stale markers it finds, with their renders' hidden
// temporaries: their numbers are free again, unless frames took them. The
// markers of a folder followed are checked again every few names, so that
// a process that lives long reclaims those of renders killed meanwhile.
unsigned int firstFreeFileNumber(const QString& folder, const QByteArray& prefix, const std::set<unsigned int>& alsoTaken);

// The marker of number n: ".<prefix>n_.reserved", a hidden name, so that the
// folder shows its frames only.
QByteArray reservationMarker(const QByteArray& prefix, unsigned int number);

// A number taken: `marker` is the marker this process made for it, held.
// With `error` (an errno) the marker could not be made (a folder that
// cannot be written, no descriptor left): `number` is then the first free
// number as the folder is known, not reserved.
struct TakenNumber
{
    unsigned int number = 0;
    NumberMarker marker;
    int error = 0;
};

// Takes the least number that firstFreeFileNumber would give and whose
// marker this call creates exclusively: a number whose marker is there is
// taken, whatever the listing says (in a folder that cannot be listed, the
// numbers are tried from 1 on). The folder is looked at once a name: one
// listing, or, where it is followed, its notices, by which a number that
// another entry of the folder has once the marker is made (another
// render's files, made and finished in between) is given back, and the
// next one taken; elsewhere the render's frames, created exclusively, find
// such files.
TakenNumber takeFileNumber(const QString& folder, const QByteArray& prefix, std::set<unsigned int> alsoTaken);

// Removes the marker of a number taken, when it is still the file made, and
// lets it go.
void releaseFileNumber(const QString& folder, const QByteArray& prefix, TakenNumber& taken);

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
