// SPDX-License-Identifier: GPL-3.0-or-later

#ifndef ALARMES_TESTS_CERTIFICATES_H
#define ALARMES_TESTS_CERTIFICATES_H

#include <QString>

// Certificates made with openssl for the tests' TLS servers.
namespace Certificates {

// A certificate authority in dir: NAME.key, NAME.pem.
bool makeAuthority(const QString &dir, const QString &name);

// server.key and server.pem in dir for 127.0.0.1, signed by the authority
// "ca" made there before.
bool makeServerCertificate(const QString &dir);

} // namespace Certificates

#endif
