/*
 * Uses three openssl runs in its own temporary folder. The first makes a self-signed authority,
 * the second a server key and request, and the third a server certificate the authority signs with
 * the extensions written to server.ext. Any failing run throws.
 */
#include "support/test_authority.hpp"

#include <cstdlib>
#include <stdexcept>
#include <string>

namespace kr::test {
namespace {

void run(const std::string& command) {
  if (std::system((command + " >/dev/null 2>&1").c_str()) != 0) {
    throw std::runtime_error("openssl failed: " + command);
  }
}

}  // namespace

// dir_ is declared before the three paths, so the folder exists when they are built from it.
TestAuthority::TestAuthority()
    : ca_(dir_ / "ca.pem"), server_cert_(dir_ / "server.pem"), server_key_(dir_ / "server.key") {
  // Wraps each path in single quotes for the shell.
  auto in = [this](const char* name) { return "'" + (dir_ / name).string() + "'"; };
  const std::string key = "-newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes";
  run("openssl req -x509 " + key + " -keyout " + in("ca.key") + " -out " + in("ca.pem") +
      " -days 2 -subj '/CN=Korvane test authority'"
      " -addext basicConstraints=critical,CA:TRUE -addext keyUsage=critical,keyCertSign");
  write_file(dir_ / "server.ext",
             "subjectAltName=IP:127.0.0.1,DNS:localhost\n"
             "basicConstraints=CA:FALSE\nextendedKeyUsage=serverAuth\n");
  run("openssl req " + key + " -keyout " + in("server.key") + " -out " + in("server.csr") +
      " -subj /CN=127.0.0.1");
  run("openssl x509 -req -in " + in("server.csr") + " -CA " + in("ca.pem") + " -CAkey " +
      in("ca.key") + " -CAcreateserial -days 2 -extfile " + in("server.ext") + " -out " +
      in("server.pem"));
}

}  // namespace kr::test
