#include "ProductDemoData.h"

#include "OdbcTestClient.h"

#include <fstream>
#include <regex>
#include <sstream>
#include <stdexcept>

namespace testsupport {

namespace {

std::string trimmed(const std::string& text) {
    const auto begin = text.find_first_not_of(" \t\r\n");
    if (begin == std::string::npos)
        return {};
    return text.substr(begin, text.find_last_not_of(" \t\r\n") - begin + 1);
}

// The script's batches, split at lines reading GO, without its comment lines.
std::vector<std::string> scriptBatches(const std::string& path) {
    std::ifstream file(path);
    if (!file)
        throw std::runtime_error("cannot read " + path);
    std::vector<std::string> batches;
    std::string batch;
    std::string line;
    while (std::getline(file, line)) {
        const std::string text = trimmed(line);
        if (text.starts_with("--"))
            continue;
        if (text == "GO") {
            batches.push_back(batch);
            batch.clear();
        } else {
            batch += line + '\n';
        }
    }
    batches.push_back(batch);
    return batches;
}

// A product installed on a server with a Chinese default collation keeps its texts in
// varchar, as it was written for such servers: its tables are made so there.
std::string withProductTextTypes(const std::string& batch, bool chineseServer) {
    if (!chineseServer || !trimmed(batch).starts_with("CREATE TABLE"))
        return batch;
    return std::regex_replace(batch, std::regex(R"(\bnvarchar\()"), "varchar(");
}

} // namespace

void loadProductDemoData(const StandinProcess& server) {
    OdbcTestClient client(server.odbcConnectionString());
    const bool chineseServer =
        client.scalar("select convert(nvarchar(128), serverproperty('Collation'))")
            .starts_with("Chinese");
    for (const std::string& batch : scriptBatches(PRODUCT_DEMO_SQL))
        if (!trimmed(batch).empty())
            client.exec(withProductTextTypes(batch, chineseServer));
}

} // namespace testsupport
