#pragma once

#include "engine/interface/ServerKind.h"

#include <string>

namespace standin::engine {

// The folder a Windows instance of the release keeps in C:\Program Files\Microsoft SQL
// Server: "MSSQL12.MSSQLSERVER" for a default 2014, "MSSQL10_50.SQLEXPRESS" for a named
// 2008 R2. 2005 numbered its instances in the order they were installed, without their
// names; the stand-in plays the first, "MSSQL.1".
std::string instanceFolderName(Release release, const std::string& instanceName);

} // namespace standin::engine
