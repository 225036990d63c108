#include "server/Options.h"

#include <cctype>
#include <charconv>
#include <stdexcept>
#include <string_view>

namespace standin::server {

namespace {

int parseNumber(std::string_view option, std::string_view text, int max) {
    int number = -1;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), number);
    if (error != std::errc() || end != text.data() + text.size() || number < 0 || number > max)
        throw std::invalid_argument("invalid " + std::string(option) + " '" + std::string(text) +
                                    "'");
    return number;
}

constexpr int kMaxTestDelayMs = 10 * 60 * 1000;

// SQL Server's rule for instance names: 1 to 16 characters, a letter, "_" or "&" first,
// then letters, digits, "_", "$" and "&"; never a reserved name.
std::string parseInstanceName(std::string_view text) {
    const auto letter = [](char c) {
        return std::isalpha(static_cast<unsigned char>(c)) != 0;
    };
    const auto digit = [](char c) {
        return std::isdigit(static_cast<unsigned char>(c)) != 0;
    };
    bool valid =
        !text.empty() && text.size() <= 16 && (letter(text[0]) || text[0] == '_' || text[0] == '&');
    for (char c : text)
        valid = valid && (letter(c) || digit(c) || c == '_' || c == '$' || c == '&');
    std::string upper(text);
    for (char& c : upper)
        c = char(std::toupper(static_cast<unsigned char>(c)));
    if (!valid || upper == "MSSQLSERVER" || upper == "DEFAULT")
        throw std::invalid_argument("invalid instance name '" + std::string(text) + "'");
    return std::string(text);
}

} // namespace

Options parseOptions(int argc, char** argv) {
    Options options;
    bool haveDataDir = false;
    for (int i = 1; i < argc; ++i) {
        std::string_view arg = argv[i];
        std::string_view value;
        bool inlineValue = false;
        if (auto eq = arg.find('='); arg.starts_with("--") && eq != std::string_view::npos) {
            value = arg.substr(eq + 1);
            arg = arg.substr(0, eq);
            inlineValue = true;
        }
        if (arg == "--help" || arg == "-h") {
            options.help = true;
            continue;
        }
        if (arg != "--address" && arg != "--port" && arg != "--data-dir" && arg != "--instance" &&
            arg != "--browser-port" && arg != "--test-maintenance-delay-ms" &&
            arg != "--test-maintenance-pace-ms")
            throw std::invalid_argument("unknown option '" + std::string(arg) + "'");
        if (!inlineValue) {
            if (i + 1 >= argc)
                throw std::invalid_argument("option " + std::string(arg) + " needs a value");
            value = argv[++i];
        }
        if (arg == "--address") {
            options.address = value;
        } else if (arg == "--port") {
            options.port = parseNumber("port", value, 65535);
        } else if (arg == "--instance") {
            options.instance = parseInstanceName(value);
        } else if (arg == "--browser-port") {
            options.browserPort = parseNumber("browser port", value, 65535);
        } else if (arg == "--test-maintenance-delay-ms") {
            options.testMaintenanceDelay =
                std::chrono::milliseconds(parseNumber("delay", value, kMaxTestDelayMs));
        } else if (arg == "--test-maintenance-pace-ms") {
            options.testMaintenancePace =
                std::chrono::milliseconds(parseNumber("pace", value, kMaxTestDelayMs));
        } else {
            options.dataDir = value;
            haveDataDir = true;
        }
    }
    if (!options.help && (!haveDataDir || options.dataDir.empty()))
        throw std::invalid_argument("--data-dir DIR is required");
    return options;
}

std::string usageText() {
    return "Usage: sqlserver-standin --data-dir DIR [--address ADDR] [--port PORT]\n"
           "                         [--instance NAME [--browser-port PORT]]\n"
           "\n"
           "A local SQL Server stand-in: a TDS server over SQLite files.\n"
           "  --data-dir DIR   folder of the databases (created and initialised when empty;\n"
           "                   the first start takes the sa password from MSSQL_SA_PASSWORD)\n"
           "  --address ADDR   IPv4 address to listen on (default 127.0.0.1)\n"
           "  --port PORT      TCP port (default 1433; 0 picks a free port)\n"
           "  --instance NAME  answer as the named instance NAME (@@SERVERNAME HOST\\NAME),\n"
           "                   and as its SQL Server Browser on UDP, so that clients find the\n"
           "                   port by the name HOST\\NAME\n"
           "  --browser-port PORT\n"
           "                   the Browser's UDP port (default 1434; 0 picks a free port)\n"
           "  --help           show this text\n"
           "  --test-maintenance-delay-ms MS\n"
           "                   for tests only: DBCC CHECKDB, BACKUP, RESTORE VERIFYONLY and\n"
           "                   RESTORE DATABASE wait this long before they start\n"
           "  --test-maintenance-pace-ms MS\n"
           "                   for tests only: the same statements spread their work over at\n"
           "                   least this long, evenly by their progress\n";
}

} // namespace standin::server
