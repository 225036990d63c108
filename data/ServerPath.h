#pragma once

#include <QString>
#include <QStringList>

// Paths as the server's own machine writes them. They are joined and split as text in
// that machine's style, never resolved against this machine's folders: the server opens
// them.
enum class PathStyle {
    // C:\bak\shop, \\host\share\shop; "/" is taken as a separator too, "\" is written.
    Windows,
    // /var/opt/mssql/backup/shop; "\" is an ordinary character of a name.
    Posix,
};

QChar separatorOf(PathStyle style);

// A path that names its drive, share or root (C:\x, C:x, \\host\share, \x, /x): the
// server takes it as it stands. A drive letter is never part of a name relative to a
// folder, on a Linux server either: such a path goes to the server as typed, and the
// server answers for it.
bool isAbsolutePath(const QString& path, PathStyle style);

// Whether two paths name the same file: Windows ignores letter case, Linux does not.
bool samePath(const QString& a, const QString& b, PathStyle style);

// The name inside the folder; an absolute name stands for itself. One separator is put
// between them unless the folder already ends with one.
QString joinPath(const QString& folder, const QString& name, PathStyle style);

// A path cut at its last separator. The root keeps its separator (C:\, /, \\host\share\),
// other folders lose it (C:\bak). A path that ends with a separator has an empty name; a
// relative name without separators has an empty folder.
struct SplitPath {
    QString folder;
    QString name;
};
SplitPath splitPath(const QString& path, PathStyle style);

// The folder that holds this one; empty for a root (C:\, \\host\share, /).
QString parentFolder(const QString& folder, PathStyle style);

// The folder without trailing separators, except those of a root.
QString withoutTrailingSeparators(const QString& folder, PathStyle style);

// The names typed into a file dialog's name box: several are each enclosed in double
// quotes ("a.mdf" "a_log.ldf"); text without a double quote is one name as it stands.
QStringList typedNames(const QString& text);
