/*
 * Makes the folders the core needs and turns path and write failures into thrown VUVI errors, so
 * callers get either a result or an exception that names the cause. The cache and project output
 * folders are made on demand. A path that cannot be made absolute, or a folder that cannot be
 * made, raises VUVI_BadFile. A failed file write raises VUVI_BadFile or VUVI_OperationFailed,
 * depending on whether the writer gave a reason.
 */
#include "Rirediro/FileSystem/FileSystem.h"
#include "Rirediro/Project/ProjectProperties.h"

#include <Rirediro/ErrorHandling/VUVI_Error.h>

#include <Bsc/Folders.h>
#include <Dururev/FrameImage.h>
#include <Bsc/Logger.h>
#include <Product/Settings.h>

#include <QCoreApplication>
#include <QDir>

namespace Rirediro {
namespace FileSystem {

bool createFileCacheFolder(bool clear)
{
    QString refusal;
    // The settings call fills refusal when it gives no folder, and that text is logged below as
    // the reason.
    const QString path = Product::Settings::fileCacheFolder(5, false, &refusal);
    if (path.isEmpty()) {
        // An empty path would be the working folder.
        Bsc::Logger::writeToLog(QStringLiteral("No file cache folder: ") + refusal, Bsc::Logger::Warning);
        return false;
    }
    QDir folder(path);
    // Clearing removes the old cache tree before it is made again. The removal's own result is not
    // checked, so makeFolders alone decides what is returned.
    if (clear && folder.exists())
        folder.removeRecursively();
    return Bsc::makeFolders(path);
}

QString absolutePath(const QString& path)
{
    QString refusal;
    const QString absolute = Bsc::absolutePath(path, &refusal);
    // An empty result means the path could not be made absolute. The refusal text is then used as
    // both messages of the exception.
    if (absolute.isEmpty())
        Rirediro::throwException<VUVI_BadFile>(__FILE__, __LINE__, refusal, refusal);
    return absolute;
}

void createFolder(const QString& folder, const QString& description)
{
    QString reason;
    if (Bsc::makeFolders(folder, &reason))
        return;
    const QString message = QCoreApplication::translate("FileSystem", "Cannot create the %1 folder '%2': %3")
                                .arg(description, folder, reason);
    Rirediro::throwException<VUVI_BadFile>(__FILE__, __LINE__, message, message);
}

void failedWrite(const QString& file, const QString& fileError, Written written)
{
    // A writer's own reason wins and is thrown as a bad file, so the code below runs only when
    // that reason is empty.
    if (!fileError.isEmpty())
        Rirediro::throwException<VUVI_BadFile>(__FILE__, __LINE__, fileError, fileError);
    // Nothing could write such a file: an unknown format says so. Every
    // writer gives its reason otherwise; one that did not is named a fault.
    const QString unknown = written == Written::Still ? Dururev::unwrittenFormat(file) : QString();
    const QString message = QCoreApplication::translate("FileSystem", "Cannot write '%1': %2")
                                .arg(file, !unknown.isEmpty() ? unknown
                                                              : QCoreApplication::translate(
                                                                    "FileSystem", "its writer failed without a reason"));
    Rirediro::throwException<VUVI_OperationFailed>(__FILE__, __LINE__, message, message);
}

bool createProjectOutputFolder(const ProjectProperties& properties)
{
    return Bsc::makeFolders(properties.absoluteOutputDir());
}

} // namespace FileSystem
} // namespace Rirediro
