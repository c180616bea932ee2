#include "app/run.hpp"
#include "common/session_apart.hpp"

int main(int argc, char** argv) {
  kr::run_in_own_session();
  return kr::run(argc, argv);
}
