// Any bytes as a data and a log file pair (a little-endian u32 with the data file's length,
// the data file, then the log file), opened as an attach opens them, then checked as
// DBCC CHECKDB checks them and read as a select reads every table. Only DatabaseFileError and
// SqliteError may come out; anything else, a crash or a sanitizer report is a finding.
#include "ScratchFolder.h"
#include "engine/maintenance/IntegrityCheck.h"
#include "storage/DatabaseFiles.h"
#include "storage/Sqlite.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

using namespace standin;

namespace {

void attachAsTheServerDoes(const std::filesystem::path& dataFile,
                           const std::filesystem::path& logFile) {
    try {
        storage::readDataFileIdentity(dataFile);
        storage::readLogFile(logFile);
    } catch (const storage::DatabaseFileError&) {
    }
}

void readEveryTable(const std::filesystem::path& dataFile) {
    try {
        storage::SqliteConnection connection(dataFile,
                                             storage::SqliteConnection::Mode::OpenExisting);
        std::vector<std::string> tables;
        auto list = connection.prepare("SELECT name FROM main.sqlite_schema WHERE type = 'table'");
        while (list.step())
            tables.push_back(list.columnText(0));
        for (const auto& table : tables) {
            auto rows = connection.prepare("SELECT * FROM main." + storage::quoteIdentifier(table));
            while (rows.step())
                for (int column = 0; column < rows.columnCount(); ++column)
                    rows.columnText(column);
        }
    } catch (const storage::SqliteError&) {
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 4)
        return 0;
    std::uint32_t dataLength;
    std::memcpy(&dataLength, data, sizeof dataLength);
    std::size_t split = std::min<std::size_t>(dataLength, size - 4);
    fuzzsupport::emptyScratchFolder();
    auto dataFile = fuzzsupport::writeScratchFile("fuzz.mdf", data + 4, split);
    auto logFile =
        fuzzsupport::writeScratchFile("fuzz_log.ldf", data + 4 + split, size - 4 - split);
    attachAsTheServerDoes(dataFile, logFile);
    maintenance::checkDatabaseFiles(dataFile, logFile);
    readEveryTable(dataFile);
    return 0;
}
