#include "app/run.hpp"
#include "relay/session_apart.hpp"

// Takes the relay link, then runs the program with it and returns its exit status.
int main(int argc, char** argv) {
  kr::RelayLink relay = kr::take_relay_link();
  return kr::run(argc, argv, relay);
}
