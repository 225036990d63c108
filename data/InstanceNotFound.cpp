#include "InstanceNotFound.h"

#include "InstanceBrowser.h"

namespace {

QString explanation(const ServerAddress& address, EInstanceNotFound::Reason reason) {
    if (reason == EInstanceNotFound::Reason::NoTcpPort)
        return QStringLiteral("The instance %1 on %2 has TCP/IP turned off: its SQL Server Browser "
                              "offers no TCP port for it. Enable TCP/IP for the instance in SQL "
                              "Server Configuration Manager and restart it.")
            .arg(address.instance, address.host);
    return QStringLiteral("The instance %1 was not found on %2: the SQL Server Browser there (UDP "
                          "%3) did not answer for it. Check the instance's name, start the SQL "
                          "Server Browser service and open UDP %3 in the firewall, or give the "
                          "server as host,port with the instance's TCP port.")
        .arg(address.instance, address.host, QString::number(kBrowserPort));
}

} // namespace

EInstanceNotFound::EInstanceNotFound(const EDatabaseError& driverError,
                                     const ServerAddress& address, Reason reason)
    : EDatabaseError(driverError.message() + u' ' + explanation(address, reason),
                     driverError.nativeError(), driverError.sqlState()),
      address_(address), reason_(reason) {}

void explainUnreachableInstance(const EDatabaseError& driverError, const ServerAddress& address) {
    if (!address.needsBrowser())
        return;
    const std::optional<InstanceAnswer> answer =
        askBrowserForInstance(address.host, address.instance);
    if (!answer)
        throw EInstanceNotFound(driverError, address, EInstanceNotFound::Reason::BrowserSilent);
    if (!answer->tcpPort)
        throw EInstanceNotFound(driverError, address, EInstanceNotFound::Reason::NoTcpPort);
}
