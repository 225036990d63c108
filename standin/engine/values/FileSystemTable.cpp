#include "engine/values/FileSystemTable.h"

#include "common/SqlMessage.h"
#include "engine/values/HostFiles.h"
#include "engine/values/SqliteFunctions.h"

#include <fnmatch.h>
#include <limits>
#include <sqlite3.h>
#include <vector>

namespace standin::engine {

namespace {

// The visible columns, then the two arguments as hidden ones.
constexpr const char* kSchema =
    "CREATE TABLE x(full_filesystem_path, parent_directory, file_or_directory_name, level, "
    "is_directory, is_read_only, is_system, is_hidden, has_integrity_stream, is_temporary, "
    "is_sparse, creation_time, last_access_time, last_write_time, size_in_bytes, "
    "initial_directory HIDDEN, search_pattern HIDDEN)";
constexpr int kLevelColumn = 3;
constexpr int kDirectoryArgument = 15;
constexpr int kPatternArgument = 16;

// idxNum: how the third filter value bounds the level.
enum LevelBound { Unbounded = 0, Equal, AtMost, Below };

struct Table : sqlite3_vtab {
    const ServerPaths* paths = nullptr;
};

struct Cursor : sqlite3_vtab_cursor {
    std::vector<Row> rows;
    std::size_t at = 0;
};

// Depth first, each folder's entries by name before the next level below each of them.
void walk(const ServerPaths& paths, const std::string& folder, const std::string& pattern,
          std::int64_t level, std::int64_t deepest, std::vector<Row>& rows) {
    for (const HostFileEntry& entry : folderEntries(paths, folder)) {
        const std::string path = paths.join(folder, entry.name);
        if (::fnmatch(pattern.c_str(), entry.name.c_str(), 0) == 0)
            rows.push_back({path, folder, entry.name, level, std::int64_t{entry.isDirectory},
                            std::int64_t{entry.isReadOnly}, std::int64_t{0},
                            std::int64_t{entry.isHidden}, std::int64_t{0}, std::int64_t{0},
                            std::int64_t{0}, entry.creationTime, entry.lastAccessTime,
                            entry.lastWriteTime, entry.size});
        if (!entry.isDirectory || level >= deepest)
            continue;
        try {
            walk(paths, path, pattern, level + 1, deepest, rows);
        } catch (const SqlError&) {
            // A folder below that cannot be read is left out.
        }
    }
}

int connect(sqlite3* db, void* paths, int, const char* const*, sqlite3_vtab** table, char**) {
    const int rc = sqlite3_declare_vtab(db, kSchema);
    if (rc != SQLITE_OK)
        return rc;
    auto* created = new Table();
    created->paths = static_cast<const ServerPaths*>(paths);
    *table = created;
    return SQLITE_OK;
}

int disconnect(sqlite3_vtab* table) {
    delete static_cast<Table*>(table);
    return SQLITE_OK;
}

int bestIndex(sqlite3_vtab*, sqlite3_index_info* info) {
    int directory = -1, pattern = -1, level = -1;
    LevelBound bound = Unbounded;
    for (int i = 0; i < info->nConstraint; ++i) {
        const auto& constraint = info->aConstraint[i];
        if (!constraint.usable)
            continue;
        const int column = constraint.iColumn;
        const unsigned char op = constraint.op;
        if (column == kDirectoryArgument && op == SQLITE_INDEX_CONSTRAINT_EQ)
            directory = i;
        else if (column == kPatternArgument && op == SQLITE_INDEX_CONSTRAINT_EQ)
            pattern = i;
        else if (column == kLevelColumn && level < 0 &&
                 (op == SQLITE_INDEX_CONSTRAINT_EQ || op == SQLITE_INDEX_CONSTRAINT_LE ||
                  op == SQLITE_INDEX_CONSTRAINT_LT)) {
            level = i;
            bound = op == SQLITE_INDEX_CONSTRAINT_EQ   ? Equal
                    : op == SQLITE_INDEX_CONSTRAINT_LE ? AtMost
                                                       : Below;
        }
    }
    // Both arguments are needed; a plan without them cannot run.
    if (directory < 0 || pattern < 0)
        return SQLITE_CONSTRAINT;
    info->aConstraintUsage[directory].argvIndex = 1;
    info->aConstraintUsage[directory].omit = 1;
    info->aConstraintUsage[pattern].argvIndex = 2;
    info->aConstraintUsage[pattern].omit = 1;
    if (level >= 0)
        info->aConstraintUsage[level].argvIndex = 3; // SQLite checks the condition itself too
    info->idxNum = bound;
    info->estimatedCost = bound == Unbounded ? 1e6 : 1e3;
    return SQLITE_OK;
}

int openCursor(sqlite3_vtab*, sqlite3_vtab_cursor** cursor) {
    *cursor = new Cursor();
    return SQLITE_OK;
}

int closeCursor(sqlite3_vtab_cursor* cursor) {
    delete static_cast<Cursor*>(cursor);
    return SQLITE_OK;
}

std::int64_t deepestLevel(int bound, sqlite3_value* value) {
    if (bound == Unbounded || sqlite3_value_type(value) == SQLITE_NULL)
        return std::numeric_limits<std::int64_t>::max();
    const std::int64_t limit = sqlite3_value_int64(value);
    return bound == Below ? limit - 1 : limit;
}

int filter(sqlite3_vtab_cursor* base, int bound, const char*, int count, sqlite3_value** values) {
    auto* cursor = static_cast<Cursor*>(base);
    cursor->rows.clear();
    cursor->at = 0;
    if (count < 2 || sqlite3_value_type(values[0]) == SQLITE_NULL ||
        sqlite3_value_type(values[1]) == SQLITE_NULL)
        return SQLITE_OK;
    const std::int64_t deepest = deepestLevel(bound, count > 2 ? values[2] : nullptr);
    if (deepest < 0)
        return SQLITE_OK;
    try {
        const ServerPaths& paths = *static_cast<Table*>(base->pVtab)->paths;
        walk(paths, textArgument(values[0]), textArgument(values[1]), 0, deepest, cursor->rows);
    } catch (const SqlError& error) {
        sqlite3_free(base->pVtab->zErrMsg);
        base->pVtab->zErrMsg = sqlite3_mprintf("%s", encodeFunctionError(error.message()).c_str());
        return SQLITE_ERROR;
    }
    return SQLITE_OK;
}

int next(sqlite3_vtab_cursor* base) {
    ++static_cast<Cursor*>(base)->at;
    return SQLITE_OK;
}

int eof(sqlite3_vtab_cursor* base) {
    const auto* cursor = static_cast<Cursor*>(base);
    return cursor->at >= cursor->rows.size();
}

int column(sqlite3_vtab_cursor* base, sqlite3_context* context, int index) {
    const auto* cursor = static_cast<Cursor*>(base);
    const Row& row = cursor->rows[cursor->at];
    if (index < 0 || std::size_t(index) >= row.size())
        sqlite3_result_null(context);
    else
        setFunctionResult(context, row[std::size_t(index)]);
    return SQLITE_OK;
}

int rowid(sqlite3_vtab_cursor* base, sqlite3_int64* id) {
    *id = sqlite3_int64(static_cast<Cursor*>(base)->at);
    return SQLITE_OK;
}

// Eponymous only: SQLite reaches it by name, it is never created in a database.
sqlite3_module fileSystemModule() {
    sqlite3_module module{};
    module.xConnect = connect;
    module.xBestIndex = bestIndex;
    module.xDisconnect = disconnect;
    module.xDestroy = disconnect;
    module.xOpen = openCursor;
    module.xClose = closeCursor;
    module.xFilter = filter;
    module.xNext = next;
    module.xEof = eof;
    module.xColumn = column;
    module.xRowid = rowid;
    return module;
}

const sqlite3_module kModule = fileSystemModule();

} // namespace

void registerFileSystemTable(sqlite3* db, const ServerPaths& paths) {
    sqlite3_create_module(db, kFileSystemTable, &kModule, const_cast<ServerPaths*>(&paths));
}

} // namespace standin::engine
