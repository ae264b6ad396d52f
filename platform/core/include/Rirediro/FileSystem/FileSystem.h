#pragma once

#include <QString>

class ProjectProperties;

namespace Rirediro {
namespace FileSystem {

// Makes sure the file cache folder of the product's settings exists; with
// `clear` set, empties it first. False when it cannot be made.
bool createFileCacheFolder(bool clear);

// `path` in full: itself when absolute, else in the working folder. Throws
// VUVI_BadFile naming the working folder when its name cannot be held as
// text (Bsc::absolutePath).
QString absolutePath(const QString& path);

// Makes a folder and the folders above it that are missing. `description`
// says what the folder is for ("output"); a folder that cannot be made
// throws VUVI_BadFile naming it, with the system's reason
// ("Cannot create the output folder '<folder>': No space left on device").
void createFolder(const QString& folder, const QString& description);

// What a write that failed throws: VUVI_BadFile with `fileError` (the
// writer's reason or the system's, "Cannot write '<file>': <reason>") when
// there is one, else VUVI_OperationFailed saying why nothing can write
// such a file: for a still image, an unknown format, named with the
// extensions that are known. (Memory that ran out is thrown by the writer
// itself, naming the file: Dururev::writeImage.)
enum class Written { Still, Movie };
[[noreturn]] void failedWrite(const QString& file, const QString& fileError, Written written = Written::Still);

// Makes the project's output folder (ProjectProperties::absoluteOutputDir)
// when it is missing; false when it cannot be made.
bool createProjectOutputFolder(const ProjectProperties& properties);

} // namespace FileSystem
} // namespace Rirediro
