#include "ServerPath.h"

namespace {

bool isSeparator(QChar character, PathStyle style) {
    return character == u'/' || (style == PathStyle::Windows && character == u'\\');
}

bool isDriveLetter(QChar character) {
    return (character >= u'A' && character <= u'Z') || (character >= u'a' && character <= u'z');
}

// The next separator at or after from; the size of the path when there is none.
qsizetype nextSeparator(const QString& path, qsizetype from, PathStyle style) {
    while (from < path.size() && !isSeparator(path[from], style))
        ++from;
    return from;
}

// How many leading characters name the root: the host and the share of a UNC path with
// the separator after them, a drive with its separator, or a lone leading separator.
qsizetype rootLength(const QString& path, PathStyle style) {
    if (path.isEmpty())
        return 0;
    // A drive names a root on either platform (see isAbsolutePath).
    if (path.size() >= 2 && isDriveLetter(path[0]) && path[1] == u':')
        return path.size() >= 3 && isSeparator(path[2], style) ? 3 : 2;
    if (style == PathStyle::Posix)
        return path[0] == u'/' ? 1 : 0;
    if (path.size() >= 2 && isSeparator(path[0], style) && isSeparator(path[1], style)) {
        const qsizetype shareEnd = nextSeparator(path, nextSeparator(path, 2, style) + 1, style);
        return std::min(shareEnd + 1, path.size());
    }
    return isSeparator(path[0], style) ? 1 : 0;
}

} // namespace

QChar separatorOf(PathStyle style) {
    return style == PathStyle::Windows ? u'\\' : u'/';
}

bool isAbsolutePath(const QString& path, PathStyle style) {
    return rootLength(path, style) > 0;
}

bool samePath(const QString& a, const QString& b, PathStyle style) {
    return a.compare(b, style == PathStyle::Windows ? Qt::CaseInsensitive : Qt::CaseSensitive) == 0;
}

QString joinPath(const QString& folder, const QString& name, PathStyle style) {
    if (folder.isEmpty() || isAbsolutePath(name, style))
        return name;
    if (isSeparator(folder.back(), style))
        return folder + name;
    return folder + separatorOf(style) + name;
}

SplitPath splitPath(const QString& path, PathStyle style) {
    const qsizetype root = rootLength(path, style);
    qsizetype last = path.size() - 1;
    while (last >= root && !isSeparator(path[last], style))
        --last;
    if (last < root)
        return {path.left(root), path.mid(root)};
    // A run of separators ends the folder where it starts.
    qsizetype folderEnd = last;
    while (folderEnd > root && isSeparator(path[folderEnd - 1], style))
        --folderEnd;
    return {path.left(std::max(folderEnd, root)), path.mid(last + 1)};
}

QString withoutTrailingSeparators(const QString& folder, PathStyle style) {
    const qsizetype root = rootLength(folder, style);
    qsizetype end = folder.size();
    while (end > root && isSeparator(folder[end - 1], style))
        --end;
    return folder.left(end);
}

QString parentFolder(const QString& folder, PathStyle style) {
    const QString trimmed = withoutTrailingSeparators(folder, style);
    if (trimmed.size() <= rootLength(trimmed, style))
        return {};
    return splitPath(trimmed, style).folder;
}

QStringList typedNames(const QString& text) {
    if (!text.contains(u'"'))
        return text.isEmpty() ? QStringList() : QStringList{text};
    // Every second piece lies between a pair of quotes; the others only separate them.
    const QStringList pieces = text.split(u'"');
    QStringList names;
    for (qsizetype i = 1; i < pieces.size(); i += 2)
        if (!pieces[i].isEmpty())
            names << pieces[i];
    return names;
}
