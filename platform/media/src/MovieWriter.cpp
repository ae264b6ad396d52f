// Movies are encoded by the image kit's movie codec, into a file that takes
// the movie's place once it is whole.
#include "Dururev/MovieWriter.h"

#include "Dururev/FrameImage.h"
#include "Dururev/ImageKit.h"
#include "Dururev/OutOfMemory.h"

#include <Bsc/FileWrite.h>

#include <QCoreApplication>

namespace Dururev {

namespace {

QString tr(const char* text)
{
    return QCoreApplication::translate("MovieWriter", text);
}

// What the encoder's memory that ran out is said to be for.
QString noMemoryToWrite(const QString& path)
{
    return tr("No memory left to write '%1'").arg(path);
}

} // namespace

struct MovieWriter::Writer
{
    explicit Writer(const QString& path) : path(path), file(path, Bsc::FileWrite::Named) {}

    // Gives the movie up for `reason`: the file stays as it was.
    bool fail(const QString& reason, QString* fileError)
    {
        file.fail(reason);
        if (fileError)
            *fileError = file.errorString();
        return false;
    }

    QString path;
    Bsc::FileWrite file;
    std::unique_ptr<ImageKit::MovieEncoder> movie;
};

MovieWriter::MovieWriter() = default;

MovieWriter::~MovieWriter() = default;

bool MovieWriter::open(const QString& path, int width, int height, double frameRate, QString* fileError)
{
    m_writer.reset();
    auto writer = std::make_unique<Writer>(path);
    if (!writer->file.isOpen()) {
        if (fileError)
            *fileError = writer->file.errorString();
        return false;
    }
    if (width <= 0 || height <= 0 || !(frameRate > 0.0))
        return writer->fail(tr("a movie of %1 x %2 pixels at %3 frames a second cannot be made")
                                .arg(width)
                                .arg(height)
                                .arg(frameRate),
                            fileError);
    QString refusal;
    // Codecs that could not load say so themselves.
    writer->movie =
        sayingWhatRanOut([&] { return codecs().openMovie(writer->file.temporaryPath(), width, height, frameRate, refusal); },
                         [&] { return noMemoryToWrite(path); });
    if (!writer->movie) {
        // A file that takes no byte says it was the file, whatever the encoder said.
        if (!writer->file.write(" ", 1)) {
            if (fileError)
                *fileError = writer->file.errorString();
            return false;
        }
        return writer->fail(refusal, fileError);
    }
    m_writer = std::move(writer);
    m_width = width;
    m_height = height;
    return true;
}

bool MovieWriter::write(const FrameImage& frame, QString* fileError)
{
    if (!m_writer)
        return false;
    if (frame.width != m_width || frame.height != m_height || frame.channels != 3
        || frame.channelType != FrameImage::UInt8 || frame.pixels.size() != std::size_t(m_width) * m_height * 3)
        return m_writer->fail(tr("a frame of %1 x %2 pixels is not 8-bit RGB of the movie's %3 x %4")
                                  .arg(frame.width)
                                  .arg(frame.height)
                                  .arg(m_width)
                                  .arg(m_height),
                              fileError);
    QString refusal;
    if (sayingWhatRanOut([&] { return m_writer->movie->write(frame, refusal); },
                         [&] { return noMemoryToWrite(m_writer->path); }))
        return true;
    return m_writer->fail(refusal, fileError);
}

bool MovieWriter::close(QString* fileError)
{
    const std::unique_ptr<Writer> writer = std::move(m_writer);
    if (!writer)
        return false;
    QString refusal;
    bool finished = false;
    try {
        finished = writer->movie->finish(refusal);
    } catch (const std::bad_alloc&) {
        // Even a named one: finishing reads the temporary file back, whose
        // name is not the movie's.
        throw OutOfMemory(noMemoryToWrite(writer->path).toUtf8().toStdString());
    }
    if (!finished)
        writer->file.fail(!refusal.isEmpty() ? refusal : tr("The movie does not read back whole"));
    if (writer->file.commit())
        return true;
    if (fileError)
        *fileError = writer->file.errorString();
    return false;
}

bool MovieWriter::isOpen() const
{
    return m_writer != nullptr;
}

} // namespace Dururev
