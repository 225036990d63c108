#pragma once

#include "engine/session/ExecutionContext.h"
#include "sql/Ast.h"

namespace standin::engine {

// xp_instance_regread root, key, value name[, @value OUTPUT]: a value of the instance's own
// registry key. The stand-in keeps no registry: it answers the three values clients read to
// find the instance's folders (HKEY_LOCAL_MACHINE, Software\Microsoft\MSSQLServer\MSSQLServer:
// BackupDirectory, DefaultData, DefaultLog), and any other as a value that is not there, NULL
// and no error. Without an output variable it sends the row Value, Data (none when the value
// is not there).
void readInstanceRegistry(const ExecutionContext& context, const sql::Execute& exec);

} // namespace standin::engine
