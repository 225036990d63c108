#pragma once

#include "engine/session/ExecutionContext.h"
#include "sql/Ast.h"

namespace standin::engine {

// The extended procedures through which a client browses the server's machine, answered
// as SQL Server answers them on the platform it plays, every path a server path.

// xp_fixeddrives: drive and MB free, one row per drive: the letter without its colon on
// Windows; Linux has one tree, its root.
void listFixedDrives(const ExecutionContext& context, const sql::Execute& exec);

// xp_dirtree directory[, depth[, file]]: the folders below the directory (files too when
// file is 1), each with its depth, 1 directly in it; a depth of 0 or none goes all the way
// down. A folder that cannot be read, or a path that names none, gives no rows and no error.
void listDirectoryTree(const ExecutionContext& context, const sql::Execute& exec);

// xp_delete_file type, path[, extension[, cutoff[, subfolders]]]: deletes the files that
// are last written before the cutoff (ISO 8601 local time; none: every one). The path names
// one file, or a folder whose files with the extension go (with subfolders 1, those of its
// folders too, one level down). Type 0 deletes only files that are backups, found by their
// header; 1 any file. 22049 with the system's error when the path is not there or a file
// cannot be deleted.
void deleteOldFiles(const ExecutionContext& context, const sql::Execute& exec);

// xp_fileexist path: one row, File Exists, File is a Directory and Parent Directory Exists,
// each 0 or 1; a path the server cannot reach is 0, 0, 0.
void checkFileExists(const ExecutionContext& context, const sql::Execute& exec);

} // namespace standin::engine
