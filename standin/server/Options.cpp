#include "server/Options.h"

#include <algorithm>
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
constexpr int kLargestExpressLimitMb = 10240;

template <typename Lookup>
auto parseNamed(std::string_view option, std::string_view text, Lookup lookup) {
    if (const auto value = lookup(text))
        return *value;
    throw std::invalid_argument("invalid " + std::string(option) + " '" + std::string(text) + "'");
}

// The text before and after the first "=" of LEFT=FOLDER; the folder must exist.
std::pair<std::string, std::filesystem::path> mapping(std::string_view option,
                                                      std::string_view text) {
    const auto equals = text.find('=');
    if (equals == std::string_view::npos || equals == 0 || equals + 1 == text.size())
        throw std::invalid_argument(std::string(option) + " takes NAME=FOLDER, not '" +
                                    std::string(text) + "'");
    std::filesystem::path folder(text.substr(equals + 1));
    if (!std::filesystem::is_directory(folder))
        throw std::invalid_argument(std::string(option) + " folder '" + folder.string() +
                                    "' is not a folder");
    return {std::string(text.substr(0, equals)), std::filesystem::absolute(folder)};
}

// --drive D=FOLDER: the drive letter, with or without its colon.
void addDrive(ServerKind& kind, std::string_view text) {
    auto [drive, folder] = mapping("--drive", text);
    if (drive.size() == 2 && drive[1] == ':')
        drive.pop_back();
    if (drive.size() != 1 || !std::isalpha(static_cast<unsigned char>(drive[0])))
        throw std::invalid_argument("invalid drive letter '" + drive + "'");
    kind.drives[char(std::toupper(static_cast<unsigned char>(drive[0])))] = folder;
}

// --share \\HOST\SHARE=FOLDER.
void addShare(ServerKind& kind, std::string_view text) {
    auto [share, folder] = mapping("--share", text);
    const auto slash = share.find('\\', 2);
    if (!share.starts_with("\\\\") || slash == std::string::npos || slash == 2 ||
        slash + 1 == share.size() || share.find('\\', slash + 1) != std::string::npos)
        throw std::invalid_argument("invalid share '" + share + "': give it as \\\\HOST\\SHARE");
    kind.shares[share] = folder;
}

// SQL Server runs on Linux from 2017 on; drives and shares are Windows's.
void checkKind(const ServerKind& kind) {
    if (kind.platform == Platform::Linux && kind.release < Release::V2017)
        throw std::invalid_argument("SQL Server runs on Linux only from 2017 on");
    if (kind.platform == Platform::Linux && (!kind.drives.empty() || !kind.shares.empty()))
        throw std::invalid_argument("--drive and --share are for --platform windows");
}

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
        if (arg == "--force-encryption") {
            options.tls.forceEncryption = true;
            continue;
        }
        static const std::string_view known[] = {"--address",
                                                 "--port",
                                                 "--data-dir",
                                                 "--instance",
                                                 "--browser-port",
                                                 "--platform",
                                                 "--version",
                                                 "--edition",
                                                 "--collation",
                                                 "--drive",
                                                 "--share",
                                                 "--certificate",
                                                 "--key",
                                                 "--tls-versions",
                                                 "--test-maintenance-delay-ms",
                                                 "--test-maintenance-pace-ms",
                                                 "--test-express-cap-mb"};
        if (std::ranges::find(known, arg) == std::end(known))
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
        } else if (arg == "--platform") {
            options.kind.platform = parseNamed("platform", value, platformNamed);
        } else if (arg == "--version") {
            options.kind.release = parseNamed("version", value, releaseNamed);
        } else if (arg == "--edition") {
            options.kind.edition = parseNamed("edition", value, editionNamed);
        } else if (arg == "--collation") {
            if (!isPlayableCollation(value))
                throw std::invalid_argument("unsupported collation '" + std::string(value) + "'");
            options.kind.collation = value;
        } else if (arg == "--drive") {
            addDrive(options.kind, value);
        } else if (arg == "--share") {
            addShare(options.kind, value);
        } else if (arg == "--certificate") {
            options.tls.certificateFile = value;
        } else if (arg == "--key") {
            options.tls.keyFile = value;
        } else if (arg == "--tls-versions") {
            options.tls.versions = parseTlsVersions(value);
        } else if (arg == "--test-maintenance-delay-ms") {
            options.testMaintenanceDelay =
                std::chrono::milliseconds(parseNumber("delay", value, kMaxTestDelayMs));
        } else if (arg == "--test-maintenance-pace-ms") {
            options.testMaintenancePace =
                std::chrono::milliseconds(parseNumber("pace", value, kMaxTestDelayMs));
        } else if (arg == "--test-express-cap-mb") {
            options.testExpressLimitMb = parseNumber("cap", value, kLargestExpressLimitMb);
        } else {
            options.dataDir = value;
            haveDataDir = true;
        }
    }
    if (!options.help && (!haveDataDir || options.dataDir.empty()))
        throw std::invalid_argument("--data-dir DIR is required");
    checkKind(options.kind);
    if (options.tls.certificateFile.empty() != options.tls.keyFile.empty())
        throw std::invalid_argument("--certificate and --key go together");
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
           "  --platform windows|linux\n"
           "                   the machine it plays (default linux)\n"
           "  --version 2005|2008|2008R2|2012|2014|2016|2017|2019|2022\n"
           "                   the release it plays (default 2019; linux from 2017 on)\n"
           "  --edition express|standard|enterprise|developer\n"
           "                   the edition it plays (default developer)\n"
           "  --collation SQL_Latin1_General_CP1_CI_AS|Chinese_PRC_CI_AS\n"
           "                   the server's default collation (default the first)\n"
           "  --drive D=FOLDER with --platform windows: drive D: is this folder\n"
           "                   (repeatable; C: defaults to a folder in the data folder)\n"
           "  --share \\\\HOST\\SHARE=FOLDER\n"
           "                   with --platform windows: the share is this folder (repeatable)\n"
           "  --force-encryption\n"
           "                   encrypt every connection whole; refuse clients without TLS\n"
           "                   (otherwise the login alone is encrypted unless the client\n"
           "                   asks for more, and a client without TLS goes on in clear)\n"
           "  --certificate FILE --key FILE\n"
           "                   the server's certificate and its private key (PEM); without\n"
           "                   them a self-signed one is made in the data folder at the first\n"
           "                   start and kept\n"
           "  --tls-versions LIST\n"
           "                   only these TLS versions, e.g. 1.0 or 1.2,1.3 (default 1.2,1.3)\n"
           "  --help           show this text\n"
           "  --test-maintenance-delay-ms MS\n"
           "                   for tests only: DBCC CHECKDB, BACKUP, RESTORE VERIFYONLY and\n"
           "                   RESTORE DATABASE wait this long before they start\n"
           "  --test-maintenance-pace-ms MS\n"
           "                   for tests only: the same statements spread their work over at\n"
           "                   least this long, evenly by their progress\n"
           "  --test-express-cap-mb MB\n"
           "                   for tests only: with --edition express a database's data files\n"
           "                   stop growing at this size instead of the licensed limit\n";
}

} // namespace standin::server
