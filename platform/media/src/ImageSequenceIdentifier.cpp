#include "TQI/ImageSequenceIdentifier.h"

#include <Bsc/FolderTraits.h>

#include <QDir>
#include <QFileInfo>
#include <QString>

#include <algorithm>
#include <cstring>

namespace {

// Copies text into a buffer of `size` bytes, cut short if need be; false
// when it had to be cut.
bool copyInto(const std::string& text, char* buffer, std::size_t size)
{
    if (!buffer || size == 0)
        return text.empty();
    const std::size_t length = text.size() < size ? text.size() : size - 1;
    std::memcpy(buffer, text.data(), length);
    buffer[length] = '\0';
    return length == text.size();
}

bool isDigit(char c)
{
    return c >= '0' && c <= '9';
}

// The path of a URL: what follows "scheme://"; a text that starts with a
// slash, or has no scheme, is a path itself.
std::string pathOf(const std::string& url)
{
    const std::size_t separator = url.find("://");
    if (separator == std::string::npos || (!url.empty() && url[0] == '/'))
        return url;
    return url.substr(separator + 3);
}

// The length of the name without its extension: the last dot and what
// follows it, unless that is all digits (a number with no extension after).
std::size_t numberedPartOf(const std::string& name)
{
    const std::size_t dot = name.rfind('.');
    if (dot == std::string::npos || dot == 0)
        return name.size();
    for (std::size_t i = dot + 1; i < name.size(); ++i) {
        if (!isDigit(name[i]))
            return dot;
    }
    return name.size();
}

// The name of the file numbered `index` at `width` digits.
QString numberedName(const QString& prefix, unsigned int index, unsigned int width, const QString& suffix)
{
    return prefix + QStringLiteral("%1").arg(index, int(width), 10, QLatin1Char('0')) + suffix;
}

// Whether a minus sign after the text `before` signs the frame number: it
// does after the name's separator ("shot.-002", "shot_-002") or at the
// start of the name; right after the name's own text it is the separator
// itself ("plate-0001").
bool signsNumber(const QString& before)
{
    return before.isEmpty() || !before.back().isLetterOrNumber();
}

bool isFile(const std::string& path)
{
    return QFileInfo(QString::fromStdString(path)).isFile();
}

// The files of a folder, hidden ones too; no FIFOs, which block a reader.
QStringList filesIn(const QString& folder)
{
    return QDir(folder).entryList(QDir::Files | QDir::Hidden);
}

} // namespace

TQI_ImageSequenceIdentifier::TQI_ImageSequenceIdentifier(const std::string& url, bool) : m_path(pathOf(url))
{
    const std::size_t slash = m_path.rfind('/');
    std::string name = m_path;
    if (slash != std::string::npos) {
        m_directory = slash == 0 ? std::string("/") : m_path.substr(0, slash);
        name = m_path.substr(slash + 1);
    }

    // The last run of digits before the extension (which may hold digits
    // of its own: ".jp2"); a run too long for an index makes no number.
    std::size_t end = numberedPartOf(name);
    while (end > 0 && !isDigit(name[end - 1]))
        --end;
    std::size_t begin = end;
    while (begin > 0 && isDigit(name[begin - 1]))
        --begin;
    unsigned long long index = 0;
    bool fits = begin < end;
    for (std::size_t i = begin; fits && i < end; ++i) {
        index = index * 10 + unsigned(name[i] - '0');
        fits = index <= 0xFFFFFFFFull;
    }
    if (!fits) {
        m_prefix = name;
        return;
    }
    m_belowZero = begin > 0 && name[begin - 1] == '-'
                  && signsNumber(QString::fromStdString(name.substr(0, begin - 1)));
    m_prefix = name.substr(0, m_belowZero ? begin - 1 : begin);
    m_suffix = name.substr(end);
    m_index = unsigned(index);
    m_width = unsigned(end - begin);
}

TQI_ImageSequenceIdentifier::~TQI_ImageSequenceIdentifier() = default;

bool TQI_ImageSequenceIdentifier::vFillIn(bool, char* directory, std::size_t directorySize, char* prefix,
                                         std::size_t prefixSize, char* suffix, std::size_t suffixSize,
                                         unsigned int* first, unsigned int* second, unsigned int* width)
{
    const bool complete = vGetDirPreSuf(directory, directorySize, prefix, prefixSize, suffix, suffixSize);
    if (first)
        *first = m_index;
    if (second)
        *second = m_index;
    if (width)
        *width = m_width;
    return complete;
}

bool TQI_ImageSequenceIdentifier::vGetDirPreSuf(char* directory, std::size_t directorySize, char* prefix,
                                               std::size_t prefixSize, char* suffix, std::size_t suffixSize) const
{
    bool complete = copyInto(m_directory, directory, directorySize);
    complete = copyInto(m_prefix, prefix, prefixSize) && complete;
    complete = copyInto(m_suffix, suffix, suffixSize) && complete;
    return complete;
}

bool TQI_ImageSequenceIdentifier::bIsValidImageSequence(bool findRange, char* directory, std::size_t directorySize,
                                                        char* prefix, std::size_t prefixSize, char* suffix,
                                                        std::size_t suffixSize, unsigned int* first,
                                                        unsigned int* last, unsigned int* digits)
{
    vGetDirPreSuf(directory, directorySize, prefix, prefixSize, suffix, suffixSize);
    unsigned int from = m_index;
    unsigned int to = m_index;
    bool valid = isFile(m_path);
    if (valid && findRange)
        valid = this->findRange(from, to);
    if (first)
        *first = from;
    if (last)
        *last = to;
    if (digits)
        *digits = m_width;
    return valid;
}

QString TQI_ImageSequenceIdentifier::folder() const
{
    return QString::fromStdString(m_directory.empty() ? std::string(".") : m_directory);
}

void TQI_ImageSequenceIdentifier::takeFolderSpelling()
{
    const QString given = QString::fromStdString(m_path.substr(m_path.rfind('/') + 1));
    const QStringList names = filesIn(folder());
    if (names.contains(given) || !Bsc::FolderTraits(folder()).ignoresCase(names))
        return;
    const int prefixLength = QString::fromStdString(m_prefix).size();
    const int suffixLength = QString::fromStdString(m_suffix).size();
    for (const QString& name : names) {
        if (name.size() != given.size() || name.compare(given, Qt::CaseInsensitive) != 0)
            continue;
        m_prefix = name.left(prefixLength).toStdString();
        m_suffix = name.right(suffixLength).toStdString();
        m_path = m_path.substr(0, m_path.rfind('/') + 1) + name.toStdString();
        return;
    }
}

bool TQI_ImageSequenceIdentifier::findRange(unsigned int& first, unsigned int& last) const
{
    first = last = m_index;
    if (m_width == 0)
        return true;
    if (m_belowZero)
        return false;
    // Every file of the folder named as this sequence names its frames;
    // frames between whose files are missing are gaps in it.
    const QString prefix = QString::fromStdString(m_prefix);
    const QString suffix = QString::fromStdString(m_suffix);
    const QStringList names = filesIn(folder());
    // Where the folder finds names whatever their case, so do its sequences.
    const Qt::CaseSensitivity cases =
        Bsc::FolderTraits(folder()).ignoresCase(names) ? Qt::CaseInsensitive : Qt::CaseSensitive;
    for (const QString& name : names) {
        if (name.size() <= prefix.size() + suffix.size() || !name.startsWith(prefix, cases)
            || !name.endsWith(suffix, cases))
            continue;
        const QString digits = name.mid(prefix.size(), name.size() - prefix.size() - suffix.size());
        if (digits.size() > 1 && digits[0] == QLatin1Char('-') && signsNumber(prefix)
            && std::all_of(digits.begin() + 1, digits.end(),
                           [](QChar c) { return c >= QLatin1Char('0') && c <= QLatin1Char('9'); }))
            return false;
        bool number = false;
        const unsigned int index = digits.toUInt(&number);
        if (!number || numberedName(prefix, index, m_width, suffix).compare(name, cases) != 0)
            continue;
        first = std::min(first, index);
        last = std::max(last, index);
    }
    return true;
}
