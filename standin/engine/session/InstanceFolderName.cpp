#include "engine/session/InstanceFolderName.h"

namespace standin::engine {

std::string instanceFolderName(Release release, const std::string& instanceName) {
    const std::string instance = instanceName.empty() ? "MSSQLSERVER" : instanceName;
    switch (release) {
    case Release::V2005:
        return "MSSQL.1";
    case Release::V2008:
        return "MSSQL10." + instance;
    case Release::V2008R2:
        return "MSSQL10_50." + instance;
    case Release::V2012:
        return "MSSQL11." + instance;
    case Release::V2014:
        return "MSSQL12." + instance;
    case Release::V2016:
        return "MSSQL13." + instance;
    case Release::V2017:
        return "MSSQL14." + instance;
    case Release::V2019:
        return "MSSQL15." + instance;
    case Release::V2022:
        return "MSSQL16." + instance;
    }
    return "MSSQL16." + instance;
}

} // namespace standin::engine
