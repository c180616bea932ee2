#include "app/run.hpp"
#include "relay/session_apart.hpp"

int main(int argc, char** argv) {
  kr::RelayLink relay = kr::run_in_own_session(argc, argv);
  return kr::run(argc, argv, relay);
}
