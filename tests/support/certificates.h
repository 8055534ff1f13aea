// SPDX-License-Identifier: GPL-3.0-or-later

#ifndef ALARMES_TESTS_CERTIFICATES_H
#define ALARMES_TESTS_CERTIFICATES_H

#include <QString>

class TestServer;

// Certificates made with openssl for the tests' TLS servers.
namespace Certificates {

// Makes, in a folder beside the server's (which its first start empties),
// two certificate authorities, ca.pem and autre.pem, and a certificate for
// 127.0.0.1 signed by the first; then starts the server with it, taking TLS
// connections only (require_secure_transport). *folder names the folder.
// False, with a warning, when something failed.
bool startTlsOnlyServer(TestServer &server, QString *folder);

} // namespace Certificates

#endif
