#pragma once

#include <QString>
#include <optional>

// The SQL Server Browser's answer for one named instance: the SQL Server Resolution
// Protocol over UDP, as clients ask it for the TCP port of "host\instance".
struct InstanceAnswer {
    QString serverName;
    QString instanceName;
    QString version;
    // The instance's TCP port; empty when TCP/IP is not enabled for it.
    std::optional<int> tcpPort;
};

// The Browser's well-known port.
constexpr int kBrowserPort = 1434;

// Asks the Browser on the host for the instance; empty when nothing answered within the
// time, which is what a Browser does for an instance it does not have, and what a stopped
// Browser or a closed firewall looks like.
std::optional<InstanceAnswer> askBrowserForInstance(const QString& host, const QString& instance,
                                                    int browserPort = kBrowserPort,
                                                    int timeoutMilliseconds = 2000);

// One instance's part of an answer, "ServerName;H;InstanceName;I;...;tcp;1433;;"; empty
// when the text is not that.
std::optional<InstanceAnswer> parseInstanceAnswer(const QByteArray& answer);
