#ifndef CUUNIT_H
#define CUUNIT_H

#include <QtGlobal>

// What every client of the control unit agrees on: where it listens, how its module
// list is asked for, how often an exchange is tried, and where the panel keeps the
// address it used last (cuctl reads the same store).
namespace cuUnit {

constexpr quint16 port = 9876;
constexpr const char *deviceListQuery = "SYST:DEVL?\r\n";
constexpr int queryTimeoutMs = 1000;
// Every exchange is tried this often and stops at the first answered attempt.
constexpr int attempts = 5;

// The one setting: the address tried last, in the per-user settings store.
constexpr const char *settingsOrganisation = "Mirtavo";
constexpr const char *settingsApplication = "zentrivo";
constexpr const char *addressKey = "TcpIpAddress";
constexpr const char *defaultAddress = "127.000.000.001";

} // namespace cuUnit

#endif // CUUNIT_H
